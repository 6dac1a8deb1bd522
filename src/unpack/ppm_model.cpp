/*
 * Decodes bytes with an adaptive PPM context model over a range decoder. startPpm reads the flags,
 * the optional memory and escape bytes and four code bytes, and builds the model on a restart;
 * decodeByte needs it to have returned true. decodeByte codes the byte in minContext, either as a
 * binary one-state context or from a frequency list. On an escape it walks the suffix chain, with
 * already-seen symbols masked by the escCount stamp. nextContext and updateModel then grow
 * contexts in the allocator's offset-addressed heap, and restart the model when the heap fills.
 */
#include "unpack/ppm_model.h"

#include "platform/failure.h"
#include "platform/text.h"

namespace {

// restartModel turns each base into BIN_SCALE - base / (freq row + 2) for the columns congruent to
// k mod 8.
const uint16 initBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
// Indexed by an escaped binary context's probability >> 10; the result becomes initEsc for
// updateModel.
const byte expEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Orders above 16 come in steps of 3 from the 5-bit parameter.
uint32 orderOf(uint32 p) {
  // Example: p = 15 gives order 16, p = 16 gives 19, p = 31 gives 64.
  uint32 order = p + 1;
  return order > 16 ? 16 + 3 * (order - 16) : order;
}

// The state of `symbol` among n states, or 0.
PpmState* findSymbol(PpmState* s, uint32 n, byte symbol) {
  for (; n > 0; n--, s++) {
    if (s->symbol == symbol) return s;
  }
  return 0;
}

void swapStates(PpmState* a, PpmState* b) {
  PpmState t = *a;
  *a = *b;
  *b = t;
}

}  // namespace

void PpmModel::construct() {
  allocator.construct();
  started = false;
  foundState = 0;
  source = 0;
  // Indexed by the suffix's numStats - 1, this gives 0, 2, 4 or 6 for 1, 2, 3-11 or 12+ states,
  // which leaves column bit 0 to prevSuccess.
  ns2BinIndex[0] = 0;
  ns2BinIndex[1] = 2;
  fillBytes(ns2BinIndex + 2, 4, 9);
  fillBytes(ns2BinIndex + 11, 6, 256 - 11);
  // After the first three, ns2Index runs in groups of 1, 2, 3 ... equal values starting from 3, so
  // i = 255 maps to 24, the last of the 25 rows that restartModel fills.
  uint32 i = 0;
  for (; i < 3; i++) ns2Index[i] = (byte)i;
  for (uint32 m = i, k = 1; i < 256; i++) {
    ns2Index[i] = (byte)m;
    if (--k == 0) k = ++m - 2;
  }
  fillBytes(hb2Flag, 0, 0x40);
  fillBytes(hb2Flag + 0x40, 8, 0x100 - 0x40);
  dummySee.shift = PpmSee::PERIOD_BITS;
  dummySee.summ = 0;
  dummySee.count = 64;
}

bool PpmModel::startPpm(PpmByteSource* input, int32* escapeSymbol) {
  source = input;
  // Stream order: flags, a memory byte on restart, the escape symbol with FLAG_NEW_ESCAPE, then
  // four code bytes, most significant first.
  uint32 flags = input->next();
  uint32 memory = 0;
  if (flags & FLAG_RESTART) {
    memory = input->next();
  } else if (!started) {
    return false;
  }
  if (flags & FLAG_NEW_ESCAPE) *escapeSymbol = input->next();
  low = 0;
  range = 0xFFFFFFFF;
  code = 0;
  for (int i = 0; i < 4; i++) code = code << 8 | input->next();
  if (flags & FLAG_RESTART) {
    // Orders below 2 drop the heap and stop the model.
    uint32 order = orderOf(flags & ORDER_BITS);
    if (order < 2) {
      allocator.release();
      started = false;
      return false;
    }
    // The heap is memory + 1 MiB, so a memory byte of 7 asks for 8 MiB.
    if (!allocator.allocate((memory + 1) << 20)) stopOutOfMemory();
    startModel(order);
  }
  return started;
}

void PpmModel::startModel(uint32 order) {
  maxOrder = order;
  restartModel();
  started = true;
}

void PpmModel::restartModel() {
  clearMask();
  allocator.reset();
  orderFall = maxOrder;
  // For example, order 6 starts at -7; while runLength is negative, binaryProbability adds 32 to
  // the column.
  runLength = initRunLength = -(int32)(maxOrder < 12 ? maxOrder : 12) - 1;
  prevSuccess = 0;
  // The root is the top unit, and its 256 states fill 128 units from loUnit, two per unit.
  minContext = maxContext = allocator.hiUnit -= PpmAllocator::UNIT_SIZE;
  PpmContext* root = context(minContext);
  root->suffix = 0;
  root->numStats = 256;
  root->many.summFreq = 257;
  root->setStats(allocator.loUnit);
  foundState = allocator.at<PpmState>(allocator.loUnit);
  allocator.loUnit += 256 / 2 * PpmAllocator::UNIT_SIZE;
  for (uint32 i = 0; i < 256; i++) {
    foundState[i].symbol = (byte)i;
    foundState[i].freq = 1;
    foundState[i].setSuccessor(0);
  }
  for (uint32 i = 0; i < 128; i++) {
    for (uint32 k = 0; k < 8; k++) {
      uint16 value = (uint16)(BIN_SCALE - initBinEsc[k] / (i + 2));
      for (uint32 m = 0; m < 64; m += 8) binSumm[i][k + m] = value;
    }
  }
  for (uint32 i = 0; i < 25; i++) {
    for (uint32 k = 0; k < 16; k++) {
      see[i][k].shift = PpmSee::PERIOD_BITS - 4;
      // summ starts at 5i + 10 scaled by shift, so rows for more unmasked states start with a
      // larger summ.
      see[i][k].summ = (uint16)((5 * i + 10) << see[i][k].shift);
      see[i][k].count = 4;
    }
  }
}

void PpmModel::clearMask() {
  fillBytes(charMask, 0, sizeof(charMask));
  // Marks are written as escCount, so starting at 1 keeps the zeroed entries apart, and each
  // increment retires the old marks without a clear.
  escCount = 1;
}

uint16* PpmModel::binaryProbability() {
  PpmContext* c = context(minContext);
  PpmState* s = &c->one;
  hiBitsFlag = hb2Flag[foundState->symbol];
  // Column: prevSuccess 0-1, suffix class 0-6, hiBitsFlag 0 or 8, 16 when the state's symbol is
  // 0x40 or above, and 32 while runLength is negative; at most 63.
  return &binSumm[s->freq - 1][prevSuccess + ns2BinIndex[context(c->suffix)->numStats - 1] + hiBitsFlag +
                               2 * hb2Flag[s->symbol] + ((runLength >> 26) & 0x20)];
}

void PpmModel::foundBinary(uint16* probability) {
  PpmState* s = &context(minContext)->one;
  foundState = s;
  s->freq = (byte)(s->freq + (s->freq < 128));
  *probability = (uint16)(*probability + INTERVAL - ((*probability + 32) >> 7));
  prevSuccess = 1;
  runLength++;
}

void PpmModel::escapedBinary(uint16* probability) {
  *probability = (uint16)(*probability - ((*probability + 32) >> 7));
  initEsc = expEscape[*probability >> 10];
  numMasked = 1;
  charMask[context(minContext)->one.symbol] = escCount;
  prevSuccess = 0;
  foundState = 0;
}

void PpmModel::foundFirst(PpmState* s) {
  PpmContext* c = context(minContext);
  foundState = s;
  // Success means the state held over half the total, for example freq 10 of summFreq 19.
  prevSuccess = 2 * s->freq > c->many.summFreq;
  runLength += (int32)prevSuccess;
  c->many.summFreq = (uint16)(c->many.summFreq + 4);
  s->freq = (byte)(s->freq + 4);
  if (s->freq > MAX_FREQ) rescale();
}

void PpmModel::foundOther(PpmState* s) {
  PpmContext* c = context(minContext);
  prevSuccess = 0;
  foundState = s;
  s->freq = (byte)(s->freq + 4);
  c->many.summFreq = (uint16)(c->many.summFreq + 4);
  // One swap per hit moves a state toward the front once it overtakes its predecessor.
  if (s[0].freq > s[-1].freq) {
    swapStates(&s[0], &s[-1]);
    foundState = --s;
    if (s->freq > MAX_FREQ) rescale();
  }
}

void PpmModel::escapedMany(PpmState* stats, uint32 numStats) {
  prevSuccess = 0;
  // This is read before foundState is cleared, while it still holds the previous symbol's state.
  hiBitsFlag = hb2Flag[foundState->symbol];
  for (uint32 i = 0; i < numStats; i++) charMask[stats[i].symbol] = escCount;
  numMasked = numStats;
  foundState = 0;
}

PpmSee* PpmModel::escapeFrequency(uint32 masked, uint32* escFreq) {
  PpmContext* c = context(minContext);
  uint32 numStats = c->numStats;
  if (numStats == 256) {
    *escFreq = 1;
    return &dummySee;
  }
  uint32 nonMasked = numStats - masked;
  // Column bits: 1 if the suffix adds more states than remain unmasked here (a signed compare, so
  // a smaller suffix cannot wrap), 2 for a total under 11 per state, 4 for more masked than
  // unmasked, plus hiBitsFlag.
  PpmSee* s = &see[ns2Index[nonMasked - 1]][0];
  s += ((int32)nonMasked < (int32)context(c->suffix)->numStats - (int32)numStats) +
       2 * (c->many.summFreq < 11 * numStats) + 4 * (masked > nonMasked) + hiBitsFlag;
  *escFreq = s->mean();
  return s;
}

void PpmModel::foundAfterEscape(PpmState* s, PpmSee* seeContext) {
  seeContext->update();
  PpmContext* c = context(minContext);
  foundState = s;
  s->freq = (byte)(s->freq + 4);
  c->many.summFreq = (uint16)(c->many.summFreq + 4);
  if (s->freq > MAX_FREQ) rescale();
  escCount++;
  runLength = initRunLength;
}

void PpmModel::nextContext() {
  uint32 successor = foundState->successor();
  // A successor above text is a built context; one at or below text still points into raw text.
  if (orderFall == 0 && successor > allocator.text) {
    minContext = maxContext = successor;
    return;
  }
  updateModel();
  // A wrapped escape count would take stale marks for fresh ones.
  if (escCount == 0) clearMask();
}

void PpmModel::rescale() {
  PpmContext* c = context(minContext);
  PpmState* stats = statsOf(c);
  PpmState* s = foundState;
  // The found state moves to the front.
  PpmState found = *s;
  for (; s != stats; s--) s[0] = s[-1];
  *s = found;
  // After the loop, escFreq is summFreq less every state's old frequency.
  int32 escFreq = c->many.summFreq - s->freq;
  // With a non-zero orderFall, halving rounds up so no state drops to 0; for example, found freq
  // 125 becomes 64, or 65 with the adder.
  uint32 adder = orderFall != 0;
  s->freq = (byte)((s->freq + 4 + adder) >> 1);
  uint32 sumFreq = s->freq;
  uint32 i = c->numStats - 1;
  do {
    escFreq -= (++s)->freq;
    s->freq = (byte)((s->freq + adder) >> 1);
    sumFreq += s->freq;
    if (s[0].freq > s[-1].freq) {
      PpmState* s1 = s;
      PpmState moving = *s1;
      do s1[0] = s1[-1];
      while (--s1 != stats && moving.freq > s1[-1].freq);
      *s1 = moving;
    }
  } while (--i);
  // Zero frequencies sit at the sorted tail; each one is dropped and adds 1 to escFreq.
  if (s->freq == 0) {
    uint32 numStats = c->numStats;
    do i++;
    while ((--s)->freq == 0);
    escFreq += (int32)i;
    c->numStats = (uint16)(numStats - i);
    // A lone survivor moves inline, and its freq is halved along with escFreq until escFreq is at
    // most 1.
    if (c->numStats == 1) {
      PpmState only = *stats;
      do {
        only.freq = (byte)(only.freq - (only.freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      allocator.freeUnits(allocator.offsetOf(stats), (numStats + 1) >> 1);
      c->one = only;
      foundState = &c->one;
      return;
    }
    // At two states per unit, going from 5 to 4 states changes the unit count, while going from 6
    // to 5 does not.
    uint32 n0 = (numStats + 1) >> 1, n1 = (c->numStats + 1u) >> 1;
    if (n0 != n1) c->setStats(allocator.shrinkUnits(allocator.offsetOf(stats), n0, n1));
  }
  c->many.summFreq = (uint16)(sumFreq + escFreq - (escFreq >> 1));
  foundState = statsOf(c);
}

// Contexts one symbol longer along the suffix chain that led to the found
// state, up to where a successor exists already. 0 when the heap is exhausted.
uint32 PpmModel::createSuccessors(bool skip) {
  uint32 offset = minContext;
  PpmContext* c = context(offset);
  // Each suffix state whose successor is still this raw-text offset needs a new context.
  const uint32 upBranch = foundState->successor();
  const byte symbol = foundState->symbol;
  PpmState* ps[MAX_ORDER + 1];
  uint32 numPs = 0;
  if (!skip) ps[numPs++] = foundState;
  while (c->suffix != 0) {
    offset = c->suffix;
    c = context(offset);
    PpmState* s = c->numStats != 1 ? findSymbol(statsOf(c), c->numStats, symbol) : &c->one;
    if (s == 0) return 0;
    uint32 successor = s->successor();
    if (successor != upBranch) {
      if (!validContext(successor)) return 0;  // damaged data: the model starts again
      offset = successor;
      c = context(offset);
      break;
    }
    if (numPs == MAX_ORDER + 1) return 0;
    ps[numPs++] = s;
  }
  if (numPs == 0) return offset;

  PpmState up;
  // The new contexts predict the byte that followed in the text.
  up.symbol = allocator.heap[upBranch];
  up.setSuccessor(upBranch + 1);
  if (c->numStats == 1) {
    up.freq = c->one.freq;
  } else {
    PpmState* s = findSymbol(statsOf(c), c->numStats, up.symbol);
    if (s == 0) return 0;
    uint32 cf = s->freq - 1u;
    uint32 s0 = c->many.summFreq - c->numStats - cf;
    // For example, cf = 3 and s0 = 10 give 2; cf = 10 and s0 = 4 give 1 + 31 / 8 = 4.
    up.freq = (byte)(1 + (2 * cf <= s0 ? 5 * cf > s0 : (2 * cf + 3 * s0 - 1) / (2 * s0)));
  }
  // Contexts are built from the shortest order up, each one the suffix of the next.
  do {
    uint32 child = allocator.allocContext();
    if (child == 0) return 0;
    PpmContext* c1 = context(child);
    c1->numStats = 1;
    c1->one = up;
    c1->suffix = offset;
    ps[--numPs]->setSuccessor(child);
    offset = child;
  } while (numPs != 0);
  return offset;
}

// Adds the found symbol to the contexts from maxContext down to minContext
// and moves on; restarts the model when the heap runs out.
void PpmModel::updateModel() {
  PpmState* fs = foundState;
  const byte symbol = fs->symbol;
  const uint32 freq = fs->freq;
  uint32 fSuccessor = fs->successor();
  PpmContext* mc = context(minContext);

  // A rare symbol also gains weight in the suffix: +1 up to 32 in a one-state context, otherwise
  // one step forward and +2 below MAX_FREQ - 9.
  if (freq < MAX_FREQ / 4 && mc->suffix != 0) {
    PpmContext* c = context(mc->suffix);
    if (c->numStats == 1) {
      PpmState* s = &c->one;
      if (s->freq < 32) s->freq++;
    } else {
      PpmState* s = statsOf(c);
      if (s->symbol != symbol) {
        s = findSymbol(s, c->numStats, symbol);
        if (s == 0) goto restart;
        if (s[0].freq >= s[-1].freq) {
          swapStates(&s[0], &s[-1]);
          s--;
        }
      }
      if (s->freq < MAX_FREQ - 9) {
        s->freq = (byte)(s->freq + 2);
        c->many.summFreq = (uint16)(c->many.summFreq + 2);
      }
    }
  }

  if (orderFall == 0) {
    minContext = maxContext = createSuccessors(true);
    if (minContext == 0) goto restart;
    foundState->setSuccessor(minContext);
    return;
  }

  {
    // The next text offset serves as a placeholder successor; text reaching unitsStart means the
    // heap is full.
    allocator.heap[allocator.text++] = symbol;
    uint32 successor = allocator.text;
    if (allocator.text >= allocator.unitsStart) goto restart;
    if (fSuccessor != 0) {
      // A successor into the text is raw data still: make its contexts.
      if (fSuccessor <= successor) {
        fSuccessor = createSuccessors(false);
        if (fSuccessor == 0) goto restart;
      }
      // When orderFall reaches 0, new states point at real contexts, and the written byte is taken
      // back if the loop below has contexts to extend.
      if (--orderFall == 0) {
        successor = fSuccessor;
        allocator.text -= maxContext != minContext;
      }
    } else {
      fs->setSuccessor(successor);
      fSuccessor = minContext;
    }

    const uint32 ns = mc->numStats;
    const uint32 s0 = mc->many.summFreq - ns - (freq - 1);
    // Each context above minContext was escaped and gets the symbol as a new state.
    for (uint32 offset = maxContext; offset != minContext;) {
      PpmContext* c = context(offset);
      uint32 ns1 = c->numStats;
      if (ns1 != 1) {
        // An even count fills its units, so the block moves up a class first; for example, 4
        // states go from 2 units to 3.
        if ((ns1 & 1) == 0) {
          uint32 stats = allocator.expandUnits(c->stats(), ns1 >> 1);
          if (stats == 0) goto restart;
          c->setStats(stats);
        }
        // Adds 1 when ns1 < ns / 2, and 2 more when ns1 <= ns / 4 and the total is at most 8 per
        // state.
        c->many.summFreq =
            (uint16)(c->many.summFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c->many.summFreq <= 8 * ns1)));
      } else {
        uint32 stats = allocator.allocUnits(0);
        if (stats == 0) goto restart;
        PpmState* s = allocator.at<PpmState>(stats);
        *s = c->one;
        c->setStats(stats);
        if (s->freq < MAX_FREQ / 4 - 1)
          s->freq = (byte)(s->freq * 2);
        else
          s->freq = MAX_FREQ - 4;
        c->many.summFreq = (uint16)(s->freq + initEsc + (ns > 3));
      }
      // For example, freq 3, summFreq 20 and s0 23 give cf = 156 and sf = 43; that is below 6 *
      // sf, so the new freq is 2 and summFreq grows by 3.
      uint32 cf = 2 * freq * (c->many.summFreq + 6u);
      uint32 sf = s0 + c->many.summFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        c->many.summFreq = (uint16)(c->many.summFreq + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        c->many.summFreq = (uint16)(c->many.summFreq + cf);
      }
      PpmState* s = statsOf(c) + ns1;
      s->setSuccessor(successor);
      s->symbol = symbol;
      s->freq = (byte)cf;
      c->numStats = (uint16)(ns1 + 1);
      offset = c->suffix;
    }
    maxContext = minContext = fSuccessor;
    return;
  }

restart:
  // Setting escCount to 0 makes nextContext clear the masks.
  restartModel();
  escCount = 0;
}

bool PpmModel::decodeMany(PpmContext* c) {
  PpmState* s = statsOf(c);
  uint32 total = c->many.summFreq;
  range /= total;
  // A zero range or a count past the total means the input does not fit the model.
  if (range == 0) return false;
  uint32 count = (code - low) / range;
  if (count >= total) return false;
  uint32 hiCnt = s->freq;
  if (count < hiCnt) {
    decodeRange(0, hiCnt);
    foundFirst(s);
    return true;
  }
  for (uint32 i = c->numStats - 1; i > 0; i--) {
    s++;
    hiCnt += s->freq;
    if (hiCnt > count) {
      decodeRange(hiCnt - s->freq, s->freq);
      foundOther(s);
      return true;
    }
  }
  decodeRange(hiCnt, total - hiCnt);
  escapedMany(statsOf(c), c->numStats);
  return true;
}

void PpmModel::decodeBinary() {
  uint16* probability = binaryProbability();
  // The symbol owns the first *probability steps of range >> 14, and the escape owns those up to
  // BIN_SCALE.
  range >>= 14;
  uint32 bound = *probability;
  if ((code - low) / range < bound) {
    decodeRange(0, bound);
    foundBinary(probability);
  } else {
    decodeRange(bound, BIN_SCALE - bound);
    escapedBinary(probability);
  }
}

bool PpmModel::escapeToSuffix() {
  PpmContext* c = context(minContext);
  // Suffixes with exactly numMasked states hold only masked symbols and are skipped.
  do {
    orderFall++;
    uint32 suffix = c->suffix;
    if (suffix == 0 || !validContext(suffix)) return false;
    minContext = suffix;
    c = context(suffix);
  } while (c->numStats == numMasked);
  return validStats(c);
}

uint32 PpmModel::unmaskedStates(PpmState** list, uint32* sum) {
  PpmContext* c = context(minContext);
  uint32 numStats = c->numStats;
  // No unmasked states, or fewer found than numStats - numMasked, return 0 and fail the byte.
  if (numStats <= numMasked) return 0;
  uint32 n = numStats - numMasked;
  PpmState* s = statsOf(c);
  PpmState* end = s + numStats;
  uint32 hiCnt = 0;
  for (uint32 k = 0; k < n; s++) {
    if (s == end) return 0;
    if (masked(s->symbol)) continue;
    hiCnt += s->freq;
    list[k++] = s;
  }
  *sum = hiCnt;
  return n;
}

void PpmModel::escapedMasked(PpmState** list, uint32 n, PpmSee* seeContext, uint32 total) {
  for (uint32 k = 0; k < n; k++) charMask[list[k]->symbol] = escCount;
  // A failed escape adds the whole total to the SEE summ, and every state in this context is now
  // masked.
  seeContext->summ = (uint16)(seeContext->summ + total);
  numMasked = context(minContext)->numStats;
}

bool PpmModel::decodeMasked() {
  PpmState* list[256];
  uint32 hiCnt;
  uint32 n = unmaskedStates(list, &hiCnt);
  if (n == 0) return false;
  uint32 escFreq;
  PpmSee* seeContext = escapeFrequency(numMasked, &escFreq);
  uint32 total = hiCnt + escFreq;
  range /= total;
  if (range == 0) return false;
  uint32 count = (code - low) / range;
  if (count < hiCnt) {
    PpmState** p = list;
    uint32 sum = (*p)->freq;
    while (sum <= count) sum += (*++p)->freq;
    PpmState* s = *p;
    decodeRange(sum - s->freq, s->freq);
    foundAfterEscape(s, seeContext);
    return true;
  }
  if (count >= total) return false;
  decodeRange(hiCnt, total - hiCnt);
  escapedMasked(list, n, seeContext, total);
  return true;
}

int PpmModel::decodeByte() {
  if (!started || !validContext(minContext)) return -1;
  PpmState* entryState = foundState;
  PpmContext* c = context(minContext);
  if (c->numStats != 1) {
    if (!validStats(c) || !decodeMany(c)) goto fail;
  } else {
    decodeBinary();
  }
  while (foundState == 0) {
    normalize();
    // An escape from the root has nothing left to decode with.
    if (!escapeToSuffix() || !decodeMasked()) goto fail;
  }
  {
    byte symbol = foundState->symbol;
    nextContext();
    normalize();
    return symbol;
  }
fail:
  // The next block of a solid run may still read the model: keep a state.
  foundState = entryState;
  return -1;
}
