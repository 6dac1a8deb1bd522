/*
 * Interprets the SFX script, a text of name=value lines, one pass at a time. runScript reads each
 * line, splits its value into comma-separated items, looks the name up among the keywords and
 * hands it to runCommand, which acts only when the command belongs to the given pass. Silent and
 * Overwrite act in every pass, TempMode in two passes, and each of the rest in one. Text and
 * License take the braced block after their line through readBlock, and their results go into
 * moduleState.
 */
#include "frontend/sfx_script.h"

#include "core/error_state.h"
#include "frontend/module_state.h"
#include "frontend/script_actions.h"
#include "platform/failure.h"
#include "platform/names.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// Position in this table is the command's number.
enum Command {
  COMMAND_DELETE,
  COMMAND_TEXT,
  COMMAND_TITLE,
  COMMAND_PATH,
  COMMAND_SILENT,
  COMMAND_OVERWRITE,
  COMMAND_SETUP,
  COMMAND_TEMPMODE,
  COMMAND_LICENSE,
  COMMAND_PRESETUP,
  COMMAND_SHORTCUT,
  COMMAND_SAVEPATH,
  COMMAND_COUNT,
  // A name that matches no keyword gets this value, and runScript skips it.
  COMMAND_NONE = COMMAND_COUNT
};
const char* const keywords[COMMAND_COUNT] = {
    "Delete", "Text",    "Title",   "Path",     "Silent",   "Overwrite",
    "Setup",  "TempMode", "License", "Presetup", "Shortcut", "SavePath",
};

// Too large for the stack of every pass, so one allocation per runScript.
struct ScriptLine {
  char name[SCRIPT_LINE_SIZE];
  char value[SCRIPT_LINE_SIZE];
  ScriptItem items[SCRIPT_ITEM_COUNT];
};

// The whole name must match, in any case: "setup" finds Setup, but "Setup2" finds nothing.
int findCommand(const char* name) {
  for (int i = 0; i < COMMAND_COUNT; i++)
    if (compareNoCase(name, keywords[i]) == 0) return i;
  return COMMAND_NONE;
}

// Several Text commands are joined by "<br>"; every growth keeps room for the next one.
void appendScriptText(const char* source) {
  char* text = moduleState.scriptText;
  size_t oldLength = 0;
  if (text) {
    strAppend(text, "<br>");
    oldLength = strLength(text);
  }
  // The size adds one byte for the terminator and four for the "<br>" that the next call writes
  // before it grows the buffer. A first "Hi" takes 7 bytes; adding "Yo" then takes 6 + 2 + 5 = 13.
  size_t size = oldLength + strLength(source) + 5;
  text = text ? (char*)memRealloc(text, size) : (char*)memAlloc(size);
  if (!text) stopOutOfMemory();
  if (oldLength == 0) text[0] = 0;
  strAppend(text, source);
  moduleState.scriptText = text;
}

// Hidden mode, whether from /S or an earlier Silent=1, is never lowered here. Otherwise only the
// first digit counts, so Silent=12 gives 1, and a value with no leading digit gives
// SILENT_PROGRESS.
void applySilent(const char* value) {
  if (moduleState.silentMode == SILENT_HIDDEN) return;
  moduleState.silentMode = isDigit((byte)value[0]) ? value[0] - '0' : SILENT_PROGRESS;
}

// An empty value or 1 sets overwrite-all, 0 clears both flags, and 2 sets skip-all. Any other
// first character keeps the current flags.
void applyOverwrite(const char* value) {
  switch (value[0]) {
    case 0:
    case '1':
      moduleState.overwriteAll = 1;
      moduleState.skipAll = 0;
      break;
    case '0':
      moduleState.overwriteAll = 0;
      moduleState.skipAll = 0;
      break;
    case '2':
      moduleState.overwriteAll = 0;
      moduleState.skipAll = 1;
      break;
  }
}

// nextLine: the line after the command, where a block begins.
void runCommand(int command, ScriptPass pass, void* dialog, ScriptLine* line, bool hasValue,
                const char* nextLine) {
  char* value = line->value;
  switch (command) {
    case COMMAND_DELETE:
      if (pass == PASS_DELETE) deleteMatches(value);
      break;
    case COMMAND_TEXT:
      if (pass == PASS_START_DIALOG) {
        // Text=value appends the value, while a bare Text appends the braced block that follows
        // it.
        if (hasValue) {
          appendScriptText(value);
        } else {
          char* block = readBlock(nextLine);
          appendScriptText(block);
          memFree(block);
        }
      }
      break;
    case COMMAND_TITLE:
      if (pass == PASS_START_DIALOG) setDialogTitle(dialog, value);
      break;
    case COMMAND_PATH:
      if (pass == PASS_START_DIALOG && moduleState.commandDestination[0] == 0) applyPathCommand(dialog, value);
      break;
    case COMMAND_SILENT:
      applySilent(value);
      break;
    case COMMAND_OVERWRITE:
      applyOverwrite(value);
      break;
    case COMMAND_SETUP:
      if (pass == PASS_SETUP) runProgram(value, false);
      break;
    case COMMAND_TEMPMODE:
      if (pass == PASS_OPTIONS) {
        if (moduleState.silentMode == SILENT_OFF) moduleState.silentMode = SILENT_PROGRESS;
        moduleState.tempMode = 1;
      } else if (pass == PASS_TEMP_FOLDER) {
        prepareTempFolder(dialog, value, line->items);
      }
      break;
    case COMMAND_LICENSE:
      if (pass == PASS_LICENSE) {
        if (value[0]) setDialogTitle(dialog, value);
        // The last License command wins; an earlier text is not leaked.
        if (moduleState.licenseText) memFree(moduleState.licenseText);
        moduleState.licenseText = readBlock(nextLine);
      }
      break;
    case COMMAND_PRESETUP:
      if (pass == PASS_PRESETUP) runProgram(value, true);
      break;
    case COMMAND_SHORTCUT:
      if (pass == PASS_SHORTCUTS) applyShortcutCommand(line->items);
      break;
    case COMMAND_SAVEPATH:
      if (pass == PASS_OPTIONS) moduleState.savePathEnabled = 1;
      break;
  }
}

}  // namespace

// Copies one line into commandName, returning the start of the next line, or null at the end. When
// commandValue is given, the first '=' is not stored; the part after it is expanded into
// commandValue and the name is cut at valueStart. For example, "Path=%TEMP%\x" gives the name
// "Path".
const char* readScriptLine(const char* position, char* commandName, char* commandValue,
                           size_t size, bool* lineCut, bool* hasValue) {
  if (lineCut) *lineCut = false;
  if (hasValue) *hasValue = false;
  if (!position || !*position) return 0;

  const char* p = position;
  size_t length = 0;
  size_t valueStart = 0;
  bool seenEquals = false;
  for (;;) {
    char c = *p;
    if (c == 0) break;
    if (c == '\r') {
      // CR takes the next byte with it, whatever it is, but never the terminator.
      p++;
      if (*p) p++;
      break;
    }
    if (c == '\n') {
      p++;
      break;
    }
    // A line longer than size - 1 stops here with lineCut set, and the unread rest is returned as
    // the next line.
    if (length == size - 1) {
      if (lineCut) *lineCut = true;
      break;
    }
    p++;
    if (c == '=' && commandValue && !seenEquals) {
      seenEquals = true;
      valueStart = length;
      continue;
    }
    commandName[length++] = c;
  }
  commandName[length] = 0;

  if (commandValue) {
    commandValue[0] = 0;
    if (seenEquals) {
      char expanded[SCRIPT_LINE_SIZE];
      expandEnvironment(commandName + valueStart, expanded, sizeof expanded);
      strCopyBounded(commandValue, expanded, size);
      commandName[valueStart] = 0;
      if (hasValue) *hasValue = true;
    }
  }
  return p;
}

// Copies one comma-separated item and returns the next item's start past any blanks, or null when
// none is left. "\"a,b\", c" yields a,b and then c; a""b yields a"b.
const char* splitItem(const char* position, char* item, size_t itemSize) {
  item[0] = 0;
  if (!position || !*position) return 0;

  const char* p = position;
  size_t length = 0;
  bool quoted = false;
  while (*p) {
    char c = *p++;
    if (c == ',' && !quoted) {
      while (*p == ' ' || *p == '\t') p++;
      break;
    }
    if (c == '"') {
      if (*p == '"') {
        p++;
        // A pair that makes up the whole item is an empty quoted item.
        if (p - 2 == position && (*p == ',' || *p == 0)) continue;
      } else if (quoted) {
        quoted = false;
        continue;
      } else if (strFindChar(p, '"')) {
        quoted = true;
        continue;
      }
      // A doubled quote, or one without a partner: an ordinary character.
    }
    // Characters past itemSize - 1 are dropped, but the scan still runs to the item's end.
    if (length + 1 < itemSize) item[length++] = c;
  }
  item[length] = 0;
  return p;
}

// Joins the following lines with CR LF into one new buffer that the caller frees. Leading '{'
// lines are skipped, a line starting with '}' ends the block, trailing blanks are trimmed, and a
// line that would overflow ROOM ends the block early.
char* readBlock(const char* position) {
  enum { ROOM = SCRIPT_BLOCK_SIZE - 5 };  // keeps CR LF and the terminator in the buffer
  char* text = (char*)memAllocOrStop(SCRIPT_BLOCK_SIZE);
  size_t length = 0;
  text[0] = 0;
  char line[SCRIPT_LINE_SIZE];
  bool cut;
  while ((position = readScriptLine(position, line, 0, sizeof line, &cut, 0)) != 0) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t lineLength = strLength(line);
    if (length + lineLength > ROOM) break;
    copyBytes(text + length, line, lineLength);
    length += lineLength;
    while (length > 0 && text[length - 1] == ' ') length--;
    // A cut line gets no line end, so its remainder, read next, carries on the same line.
    if (!cut) {
      text[length++] = '\r';
      text[length++] = '\n';
    }
    text[length] = 0;
  }
  return text;
}

void runScript(void* dialog, const char* script, ScriptPass pass) {
  if (!script) return;
  ScriptLine* line = (ScriptLine*)memAllocOrStop(sizeof(ScriptLine));
  const char* position = script;
  bool hasValue;
  const char* next;
  while ((next = readScriptLine(position, line->name, line->value, SCRIPT_LINE_SIZE, 0,
                                &hasValue)) != 0) {
    // Every value is split, whether its command uses the items or not.
    const char* item = line->value;
    // Once the value runs out, splitItem returns null, and each later slot is left empty.
    for (int i = 0; i < SCRIPT_ITEM_COUNT; i++) item = splitItem(item, line->items[i], SCRIPT_LINE_SIZE);
    int command = findCommand(line->name);
    if (command != COMMAND_NONE) runCommand(command, pass, dialog, line, hasValue, next);
    // Block lines are not consumed: each is also read as a command.
    position = next;
  }
  memFree(line);
}
