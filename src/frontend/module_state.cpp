/*
 * The single global ModuleState that all front-end code shares.
 */
#include "frontend/module_state.h"

ModuleState moduleState;
