#include "package/CompressStream.h"

#include "flow/TaskController.h"
#include "package/AdaptiveCode.h"
#include "package/Bitfile.h"
#include "package/InputStream.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace fernwick {

namespace {

constexpr uint64_t kProgressStep = 65536;

int FloorLog2(uint32_t value) {
    return 31 - std::countl_zero(value);
}

// The sizes that follow from the parameters.
struct Layout {
    Layout(int candidates, const CompressionParameters& parameters)
        : chainLimit(std::max(candidates, 1)), maxMatch((1u << parameters.b) + 2),
          ringBits(parameters.c), ringSize(1u << parameters.c), ringMask(ringSize - 1),
          hashShift1(parameters.c / 2 - 4), hashShift2(parameters.c - 8) {}

    int chainLimit;
    uint32_t maxMatch;
    int ringBits;
    uint32_t ringSize;
    uint32_t ringMask;
    int hashShift1;
    int hashShift2;
};

// One parse decision: a literal (length 0) or a match of `length` bytes.
struct Token {
    uint32_t length;
    uint32_t distance;
    uint8_t literal;
};

// The match finder's storage. The ring is followed by a copy of its first
// maxMatch bytes, so that a comparison never wraps, and 8 bytes of slack for word
// reads. Positions count the bytes consumed (the data byte k sits at position
// k + 1, in ring slot (k + 1) mod N); `heads` holds the newest position of each
// hash (modulo 2^32) and `older` holds, per ring slot, how far back the next older
// position of the same hash lies, N when it is N or more. A chain is thereby
// exactly the positions of the last N with that hash, newest first: an entry
// that has fallen out of the window is not reached, just as if it had been
// unlinked when its slot was reused.
struct Window {
    explicit Window(const Layout& layout)
        : ring(layout.ringSize + layout.maxMatch + 8), heads(layout.ringSize),
          older(layout.ringSize), olderFar(new uint32_t[layout.ringSize]) {}

    std::vector<uint8_t> ring;
    std::vector<uint32_t> heads;
    // Distances below kFar are kept in 16 bits, so that the array a chain walk
    // jumps around in is half as large; the others are in olderFar, which is
    // written (and so takes memory) only where one occurs.
    static constexpr uint16_t kFar = 0xFFFF;
    std::vector<uint16_t> older;
    std::unique_ptr<uint32_t[]> olderFar;
};

// Reads bytes from memory, for the parts of the input already gathered.
class MemorySource {
public:
    MemorySource(const uint8_t* begin, const uint8_t* end) : next_(begin), end_(end) {}
    int Next() { return next_ < end_ ? *next_++ : -1; }
    bool Failed() const { return false; }

private:
    const uint8_t* next_;
    const uint8_t* end_;
};

// The LZ77 side of a run: the window, the read-ahead and the lazy match decision
// at the current position. Everything it decides depends only on the position and
// the input bytes, so a parser that starts somewhere in the middle decides alike
// once it has gone over the ring size of bytes before that point.
template <class Source>
class Parser {
    static constexpr uint32_t kPrefetchAhead = 8;

public:
    Parser(const Layout& layout, Window& window, Source& source)
        : chainLimit_(layout.chainLimit), maxMatch_(layout.maxMatch), ringSize_(layout.ringSize),
          ringMask_(layout.ringMask), hashShift1_(layout.hashShift1),
          hashShift2_(layout.hashShift2), ring_(window.ring.data()), heads_(window.heads.data()),
          older_(window.older.data()), olderFar_(window.olderFar.get()),
          ringEnd_(window.ring.size()), source_(source) {}

    // Starts after `from` consumed bytes, with the source at the byte of position
    // from + 1: the ring is all "0", the chains are empty and the read-ahead is
    // filled. From 0 this is the state of a run before its first byte; from
    // elsewhere it becomes the true state at from + N + 2 (see SkipTo). False on a
    // read error.
    bool Begin(uint64_t from) {
        position_ = from;
        readAhead_ = 0;
        std::fill(ring_, ring_ + ringEnd_, uint8_t{'0'});
        std::fill(heads_, heads_ + ringSize_, static_cast<uint32_t>(from) - ringSize_);
        for (uint32_t i = 1; i <= maxMatch_; ++i) {
            const int byte = source_.Next();
            if (byte < 0) {
                break;
            }
            Put(static_cast<uint32_t>(from + i) & ringMask_, static_cast<uint8_t>(byte));
            ++readAhead_;
        }
        return !source_.Failed();
    }

    // Consumes bytes without deciding anything, up to `position`. Every ring slot
    // and chain entry is then what a run from the start would hold there, as long
    // as `position` lies at least N + 2 past where Begin started: all older
    // entries, and the ones hashed over bytes before the start, are out of the
    // window by then.
    bool SkipTo(uint64_t position) {
        while (position_ < position && readAhead_ >= 1) {
            Advance();
            if (!Read()) {
                return false;
            }
        }
        return true;
    }

    // The decision at the current position. Lazy evaluation: a match is dropped
    // when the string one byte later has a longer one. That later search matters
    // only when the match would be coded (and cannot find more than the maximum
    // length), and only whether it finds something longer, so it runs last and
    // stops then. Matches of fewer than 3 bytes are never coded and never decide
    // anything.
    Token Decide() const {
        const Probe now = ProbeAt(0);
        uint32_t length = 2;
        uint32_t distance = 0;
        uint32_t age = HeadAge(now);
        for (int visited = 0; age < ringSize_ && visited < chainLimit_; ++visited) {
            const uint32_t candidate = age;
            age += Back(age);
            if (Examine(now, candidate, length, distance) && length >= maxMatch_) {
                return {length, distance, 0};
            }
        }
        int penalty = 0;
        if (length > 2) {
            const int extraBits = EncodeDistance(distance).extraBits;
            for (int threshold : {6, 14, 22, 30, 38}) {
                penalty += extraBits > threshold;
            }
        }
        const Token literal{0, 0, ring_[now.start]};
        if (length <= static_cast<uint32_t>(2 + penalty)) {
            return literal;
        }
        const Probe later = ProbeAt(1);
        uint32_t longer = length;
        uint32_t ignored = 0;
        age = HeadAge(later);
        for (int visited = 0; age < ringSize_ && visited < chainLimit_; ++visited) {
            const uint32_t candidate = age;
            age += Back(age);
            if (Examine(later, candidate, longer, ignored)) {
                return literal;
            }
        }
        return {length, distance, 0};
    }

    // Consumes `length` bytes (stopping early at the end of the input). False on
    // a read error.
    bool Consume(uint32_t length) {
        for (uint32_t consumed = 0; consumed < length && readAhead_ >= 1; ++consumed) {
            Advance();
            if (!Read()) {
                return false;
            }
        }
        return true;
    }

    uint64_t Position() const { return position_; }
    int64_t ReadAhead() const { return readAhead_; }

private:
    void Put(uint32_t slot, uint8_t byte) {
        ring_[slot] = byte;
        if (slot < maxMatch_) {
            ring_[slot + ringSize_] = byte;
        }
    }
    uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) const {
        return (ring_[a] ^ (uint32_t{ring_[b]} << hashShift1_) ^
                (uint32_t{ring_[c]} << hashShift2_)) &
               ringMask_;
    }

    // One byte consumed: its position enters the chain of the three bytes ending
    // there, as the newest entry.
    void Advance() {
        ++position_;
        const uint32_t x = static_cast<uint32_t>(position_);
        const uint32_t slot = x & ringMask_;
        const uint32_t hash = Hash((slot - 2) & ringMask_, (slot - 1) & ringMask_, slot);
        const uint32_t back = std::min(x - heads_[hash], ringSize_);
        if (back < Window::kFar) {
            older_[slot] = static_cast<uint16_t>(back);
        } else {
            older_[slot] = Window::kFar;
            olderFar_[slot] = back;
        }
        heads_[hash] = x;
        // The head that the entry a few positions on (and the search there) will
        // need: its bytes are read ahead already, so its cache miss can start now.
        const uint32_t ahead = slot + kPrefetchAhead;
        __builtin_prefetch(
            heads_ + Hash((ahead - 2) & ringMask_, (ahead - 1) & ringMask_, ahead & ringMask_));
        if ((x & 0x3FFFFFFF) == 0) {
            ForgetStaleHeads(x);
        }
    }

    // Heads are kept modulo 2^32; moving the ones that have left the window up to
    // just outside it keeps any of them from looking recent again 2^32 bytes on.
    void ForgetStaleHeads(uint32_t x) {
        for (uint32_t hash = 0; hash < ringSize_; ++hash) {
            if (x - heads_[hash] >= ringSize_) {
                heads_[hash] = x - ringSize_;
            }
        }
    }

    // Reads one input byte into the slot after the read-ahead; at the end of the
    // input the read-ahead shrinks instead. False on a read error.
    bool Read() {
        const int byte = source_.Next();
        if (byte < 0) {
            --readAhead_;
            return !source_.Failed();
        }
        Put(static_cast<uint32_t>(position_ + static_cast<uint64_t>(readAhead_)) & ringMask_,
            static_cast<uint8_t>(byte));
        return true;
    }

    uint32_t CommonLength(uint32_t a, uint32_t b, uint32_t limit) const {
        const uint8_t* left = ring_ + a;
        const uint8_t* right = ring_ + b;
        uint32_t length = 0;
        while (length < limit) {
            uint64_t x = 0;
            uint64_t y = 0;
            std::memcpy(&x, left + length, 8);
            std::memcpy(&y, right + length, 8);
            if (x != y) {
                // The first differing byte is the lowest one in memory order.
                const uint64_t difference = x ^ y;
                const uint32_t same =
                    static_cast<uint32_t>(std::endian::native == std::endian::little
                                              ? std::countr_zero(difference)
                                              : std::countl_zero(difference)) /
                    8;
                return std::min(length + same, limit);
            }
            length += 8;
        }
        return limit;
    }

    // A search for matches of the string after `offset` (0: the next byte to code).
    struct Probe {
        uint32_t offset;
        uint32_t start; // ring slot of the string's first byte
        // A candidate at distance D may match while D + j stays below this bound.
        int64_t bound;
        // Up to this distance the whole maximum length fits below the bound.
        int64_t fullLengthUntil;
    };
    Probe ProbeAt(uint32_t offset) const {
        const int64_t bound = static_cast<int64_t>(ringSize_) - readAhead_;
        return {offset, (static_cast<uint32_t>(position_) + offset + 1) & ringMask_, bound,
                bound - maxMatch_};
    }

    // A chain's candidates are named by their age, how far back from the current
    // position they lie; the chain ends where the age reaches the ring size.
    uint32_t HeadAge(const Probe& probe) const {
        const uint32_t start = probe.start;
        return static_cast<uint32_t>(position_) -
               heads_[Hash(start, (start + 1) & ringMask_, (start + 2) & ringMask_)];
    }
    uint32_t Back(uint32_t age) const {
        const uint32_t slot = (static_cast<uint32_t>(position_) - age) & ringMask_;
        const uint16_t back = older_[slot];
        return back != Window::kFar ? back : olderFar_[slot];
    }

    // Compares the candidate `age` back with the probe's string. True when the
    // match is longer than `best`, which it then becomes, with its distance.
    bool Examine(const Probe& probe, uint32_t age, uint32_t& best, uint32_t& distance) const {
        const uint32_t candidate = (static_cast<uint32_t>(position_) - age) & ringMask_;
        const uint32_t d = (age + probe.offset) & ringMask_;
        uint32_t limit = maxMatch_;
        if (d > probe.fullLengthUntil) {
            const int64_t room = probe.bound - d;
            limit = room <= 0 ? 0 : static_cast<uint32_t>(room);
        }
        if (limit <= best) {
            return false;
        }
        const uint32_t from = (candidate - 2) & ringMask_;
        // Only a longer match counts: one that differs at the best length cannot be.
        if (ring_[from + best] != ring_[probe.start + best]) {
            return false;
        }
        const uint32_t length = CommonLength(probe.start, from, limit);
        if (length <= best) {
            return false;
        }
        best = length;
        distance = d;
        return true;
    }

    const int chainLimit_;
    const uint32_t maxMatch_;
    const uint32_t ringSize_;
    const uint32_t ringMask_;
    const int hashShift1_;
    const int hashShift2_;
    uint8_t* const ring_;
    uint32_t* const heads_;
    uint16_t* const older_;
    uint32_t* const olderFar_;
    const size_t ringEnd_;
    Source& source_;

    uint64_t position_ = 0; // bytes consumed: the ring position of the last one
    int64_t readAhead_ = 0;
};

// The entropy side of a run: both adaptive codes, the bit writer and progress.
class Coder {
public:
    Coder(const CompressionParameters& parameters, Bitfile& bitfile, TaskController* task)
        : parameters_(parameters), bitfile_(bitfile), task_(task),
          literalCode_(LiteralSymbols(), LiteralSymbols() * parameters.g,
                       LiteralSymbols() * parameters.f),
          distanceCode_(DistanceSymbols(), DistanceSymbols() * parameters.e,
                        DistanceSymbols() * parameters.d) {}

    bool WriteParameters() {
        const CompressionParameters& p = parameters_;
        return bitfile_.WriteBits(static_cast<uint32_t>(p.b), 4) &&
               bitfile_.WriteBits(static_cast<uint32_t>(p.c), 5) &&
               bitfile_.WriteBits(static_cast<uint32_t>(p.d), 7) &&
               bitfile_.WriteBits(static_cast<uint32_t>(p.e), 7) &&
               bitfile_.WriteBits(static_cast<uint32_t>(p.f), 7) &&
               bitfile_.WriteBits(static_cast<uint32_t>(p.g), 7);
    }

    // Called before each token with the number of input bytes read by then.
    void Progress(uint64_t read) {
        if (read - reported_ > kProgressStep) {
            reported_ = read;
            if (task_ != nullptr) {
                task_->SetProgress(static_cast<int>(std::min<uint64_t>(read, 0x7FFFFFFF)));
            }
        }
    }

    bool Literal(uint8_t byte) { return WriteSymbol(literalCode_, byte); }

    bool Match(uint32_t length, uint32_t distance) {
        const LengthCode lengthCode = EncodeLength(length);
        const DistanceCode distanceCode = EncodeDistance(distance);
        bool written = WriteSymbol(literalCode_, lengthCode.symbol);
        if (lengthCode.extraBits > 0) {
            written = written && bitfile_.WriteBits(lengthCode.extraValue, lengthCode.extraBits);
        }
        return written && WriteSymbol(distanceCode_, distanceCode.symbol) &&
               bitfile_.WriteBits(distanceCode.extraValue, distanceCode.extraBits);
    }

    bool Code(const Token& token) {
        return token.length == 0 ? Literal(token.literal) : Match(token.length, token.distance);
    }

private:
    int LiteralSymbols() const { return 4 * parameters_.b + 252; }
    int DistanceSymbols() const { return 2 * parameters_.c; }

    bool WriteSymbol(AdaptiveCode& code, int symbol) {
        uint64_t bits = code.Code(symbol);
        int length = code.CodeLength(symbol);
        bool written = true;
        if (length > 32) {
            written = bitfile_.WriteBits(static_cast<uint32_t>(bits >> 32), length - 32);
            length = 32;
        }
        written = written && bitfile_.WriteBits(static_cast<uint32_t>(bits), length);
        code.Update(symbol);
        return written;
    }

    const CompressionParameters parameters_;
    Bitfile& bitfile_;
    TaskController* task_;
    AdaptiveCode literalCode_;
    AdaptiveCode distanceCode_;
    uint64_t reported_ = 0;
};

// Parses and codes everything `source` holds on the calling thread.
template <class Source>
bool RunDirect(const Layout& layout, Coder& coder, Source& source) {
    Window window(layout);
    Parser<Source> parser(layout, window, source);
    if (!parser.Begin(0)) {
        return false;
    }
    do {
        coder.Progress(parser.Position() + static_cast<uint64_t>(parser.ReadAhead()));
        const Token token = parser.Decide();
        if (!coder.Code(token) || !parser.Consume(token.length == 0 ? 1 : token.length)) {
            return false;
        }
    } while (parser.ReadAhead() >= 1);
    return true;
}

// --- Split runs --------------------------------------------------------------

// Tokens of a chunk, 32 bits each: a run of literals (the bytes are in the
// chunk's view) or a match with its length above the ring bits and its distance
// in them.
constexpr uint32_t kLiteralRun = 0x80000000u;

// A chunk of the input and the parse made of it. Its parse starts at `start` and,
// unless the chunk is the last one, stops at the first token that begins at or
// past `limit`. `view` holds the input from the position `viewBase` on: what the
// parse rebuilds its window from, what it reads ahead and the literals' bytes.
struct Chunk {
    uint64_t start = 0;
    uint64_t limit = 0;
    uint64_t viewBase = 1;
    std::shared_ptr<const std::vector<uint8_t>> view;
    int ringBits = 0;   // where a match token's length begins
    bool final = false; // the input ends inside the view
    uint64_t size = 0;  // the input's length, when final
    std::vector<uint32_t> tokens;
    uint64_t end = 0;    // the position after the last token
    bool done = false;   // the parse is complete (guarded by the pool's lock)
    bool failed = false; // the parse ran out of storage (likewise)
};

// A place in a chunk's tokens: every literal of a run is a token of its own.
class TokenCursor {
public:
    explicit TokenCursor(const Chunk& chunk) : chunk_(&chunk), position_(chunk.start) {}

    const Chunk& chunk() const { return *chunk_; }
    uint64_t Position() const { return AtEnd() ? chunk_->end : position_; }
    bool AtEnd() const { return index_ == chunk_->tokens.size(); }
    uint32_t Current() const { return chunk_->tokens[index_]; }

    void Step() {
        const uint32_t token = Current();
        if (token & kLiteralRun) {
            ++position_;
            if (++runDone_ == (token & ~kLiteralRun)) {
                ++index_;
                runDone_ = 0;
            }
        } else {
            position_ += token >> chunk_->ringBits;
            ++index_;
        }
    }

    // Moves on while the token starts before `target`.
    void SkipTo(uint64_t target) {
        while (!AtEnd() && position_ < target) {
            const uint32_t token = Current();
            if (token & kLiteralRun) {
                const uint64_t left = (token & ~kLiteralRun) - runDone_;
                if (target - position_ < left) {
                    runDone_ += static_cast<uint32_t>(target - position_);
                    position_ = target;
                    return;
                }
                position_ += left;
                ++index_;
                runDone_ = 0;
            } else {
                Step();
            }
        }
    }

    // Appends the tokens from here on to `tokens`.
    void CopyRest(std::vector<uint32_t>& tokens) const;

private:
    const Chunk* chunk_;
    size_t index_ = 0;
    uint32_t runDone_ = 0;
    uint64_t position_;
};

void AppendLiterals(std::vector<uint32_t>& tokens, uint32_t count) {
    if (!tokens.empty() && (tokens.back() & kLiteralRun) &&
        (tokens.back() & ~kLiteralRun) <= ~kLiteralRun - count) {
        tokens.back() += count;
    } else {
        tokens.push_back(kLiteralRun | count);
    }
}

void TokenCursor::CopyRest(std::vector<uint32_t>& tokens) const {
    if (AtEnd()) {
        return;
    }
    size_t index = index_;
    if (runDone_ > 0) {
        AppendLiterals(tokens, (Current() & ~kLiteralRun) - runDone_);
        ++index;
    }
    for (; index < chunk_->tokens.size(); ++index) {
        const uint32_t token = chunk_->tokens[index];
        if (token & kLiteralRun) {
            AppendLiterals(tokens, token & ~kLiteralRun);
        } else {
            tokens.push_back(token);
        }
    }
}

// Parses a chunk. The window is rebuilt from the N + 2 bytes before its start
// (or from the true beginning when the chunk starts that early). With `join`,
// the parse ends as soon as it reaches a token start of that chunk's parse,
// from which on the two parses are the same, and takes over its tokens.
void ParseChunk(const Layout& layout, Window& window, Chunk& chunk, const Chunk* join) {
    const uint64_t rebuild = uint64_t{layout.ringSize} + 2;
    const uint64_t from = chunk.start > rebuild ? chunk.start - rebuild : 0;
    const std::vector<uint8_t>& view = *chunk.view;
    MemorySource source(view.data() + (from + 1 - chunk.viewBase), view.data() + view.size());
    Parser<MemorySource> parser(layout, window, source);
    parser.Begin(from);
    parser.SkipTo(chunk.start);
    std::optional<TokenCursor> other;
    if (join != nullptr) {
        other.emplace(*join);
    }
    while (parser.ReadAhead() >= 1 && (chunk.final || parser.Position() < chunk.limit)) {
        if (other) {
            other->SkipTo(parser.Position());
            if (!other->AtEnd() && other->Position() == parser.Position()) {
                other->CopyRest(chunk.tokens);
                chunk.end = join->end;
                return;
            }
        }
        const Token token = parser.Decide();
        if (token.length == 0) {
            AppendLiterals(chunk.tokens, 1);
            parser.Consume(1);
        } else {
            chunk.tokens.push_back(token.length << layout.ringBits | token.distance);
            parser.Consume(token.length);
        }
    }
    chunk.end = parser.Position();
}

// Cuts the input into chunks. Each view reaches N + 1 bytes back from the chunk's
// start, for the window, and 2 maximum match lengths past its limit, which is
// what the parse reads ahead while its last token is consumed; a chunk whose view
// the input does not fill is the final one and gets the rest of the input.
class ChunkReader {
public:
    ChunkReader(const Layout& layout, const CompressionSplit& split, InputStream& input)
        : layout_(layout), split_(split), input_(input) {}

    // The next chunk, or none after the final one or on a read error.
    std::shared_ptr<Chunk> Next() {
        if (ended_ || failed_) {
            return nullptr;
        }
        auto chunk = std::make_shared<Chunk>();
        chunk->start = nextStart_;
        chunk->viewBase = ViewBase(nextStart_);
        chunk->ringBits = layout_.ringBits;
        uint64_t cut = nextStart_ + split_.chunkSize;
        if (!PastRun(cut)) {
            failed_ = true;
            return nullptr;
        }
        chunk->limit = cut + split_.overlap;
        const uint64_t viewEnd = chunk->limit + 2 * uint64_t{layout_.maxMatch};
        if (!Fill(viewEnd)) {
            failed_ = true;
            return nullptr;
        }
        const uint64_t available = pendingBase_ + pending_.size();
        chunk->final = available < viewEnd;
        const uint64_t end = std::min(available, viewEnd);
        // The gathered input becomes the view (it starts at the view's base, as
        // pendingBase_ always follows the next chunk's); the next chunk keeps the
        // part it shares with this one and what was read beyond.
        std::vector<uint8_t> rest;
        if (chunk->final) {
            chunk->size = available - 1;
            ended_ = true;
        } else {
            nextStart_ = cut;
            const uint64_t keep = ViewBase(nextStart_);
            rest.assign(pending_.begin() + static_cast<ptrdiff_t>(keep - pendingBase_),
                        pending_.end());
            pendingBase_ = keep;
        }
        pending_.resize(end - chunk->viewBase);
        pending_.shrink_to_fit();
        chunk->view = std::make_shared<const std::vector<uint8_t>>(std::move(pending_));
        pending_ = std::move(rest);
        return chunk;
    }

    bool Ended() const { return ended_; }

private:
    uint64_t ViewBase(uint64_t start) const {
        const uint64_t back = uint64_t{layout_.ringSize} + 1;
        return start > back ? start - back : 1;
    }

    // Inside a long run of one byte value, the parses on both sides of a cut take
    // maximum matches at phases that need not agree, and so would not meet before
    // the run ends. A cut that falls into such a run is moved to the run's last
    // byte (by at most 4 chunk sizes): the run costs little to parse, and the next
    // chunk starts where the two parses meet again soon. False on a read error.
    bool PastRun(uint64_t& cut) {
        const uint64_t reach = 2 * uint64_t{layout_.maxMatch} + 8;
        if (!Fill(cut + reach + 1)) {
            return false;
        }
        if (pendingBase_ + pending_.size() <= cut + reach) {
            return true; // the input ends soon after the cut
        }
        const auto at = [this](uint64_t position) { return pending_[position - pendingBase_]; };
        const uint8_t value = at(cut);
        for (uint64_t position = cut + 1; position <= cut + reach; ++position) {
            if (at(position) != value) {
                return true;
            }
        }
        const uint64_t furthest = cut + 4 * uint64_t{split_.chunkSize};
        uint64_t position = cut + reach + 1;
        for (;;) {
            if (!Fill(std::min(position + 64 * 1024, furthest + 1))) {
                return false;
            }
            const uint64_t available = std::min(pendingBase_ + pending_.size(), furthest + 1);
            const auto begin = pending_.begin() + static_cast<ptrdiff_t>(position - pendingBase_);
            const auto end = pending_.begin() + static_cast<ptrdiff_t>(available - pendingBase_);
            const auto other = std::find_if(begin, end, [value](uint8_t b) { return b != value; });
            position += static_cast<uint64_t>(other - begin);
            const bool inputEnded = inputEnded_ && position == pendingBase_ + pending_.size();
            if (other != end || position > furthest || inputEnded) {
                cut = position - 1;
                return true;
            }
        }
    }

    // Reads until the input up to (not including) position `end` is gathered or
    // the input ends. False on a read error.
    bool Fill(uint64_t end) {
        constexpr size_t kPiece = 64 * 1024;
        while (!inputEnded_ && pendingBase_ + pending_.size() < end) {
            const size_t had = pending_.size();
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(kPiece, end - (pendingBase_ + had)));
            pending_.resize(had + want);
            const int64_t got = input_.Read(pending_.data() + had, want);
            pending_.resize(had + static_cast<size_t>(std::max<int64_t>(got, 0)));
            if (got < 0) {
                return false;
            }
            inputEnded_ = got == 0;
        }
        return true;
    }

    const Layout& layout_;
    const CompressionSplit& split_;
    InputStream& input_;
    std::vector<uint8_t> pending_; // the input from position pendingBase_ on
    uint64_t pendingBase_ = 1;
    uint64_t nextStart_ = 0;
    bool inputEnded_ = false;
    bool ended_ = false;
    bool failed_ = false;
};

// Worker threads that parse chunks, each with a window of its own.
class ChunkPool {
public:
    ChunkPool(const Layout& layout, int workers) : layout_(layout) {
        try {
            for (int i = 0; i < workers; ++i) {
                threads_.emplace_back([this] { Work(); });
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for; the ones there do the work.
        }
    }
    ~ChunkPool() { Stop(); }
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    int Workers() const { return static_cast<int>(threads_.size()); }

    // Drops the chunks not yet begun and waits for the ones being parsed.
    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

    void Submit(Chunk& chunk) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&chunk);
        }
        ready_.notify_one();
    }

    // Waits for the chunk's parse; false when it failed.
    bool Wait(const Chunk& chunk) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return chunk.done; });
        return !chunk.failed;
    }

private:
    void Work() {
        std::unique_ptr<Window> window;
        for (;;) {
            Chunk* chunk = nullptr;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (stopping_) {
                    return;
                }
                chunk = queue_.front();
                queue_.pop_front();
            }
            bool failed = false;
            try {
                if (!window) {
                    window = std::make_unique<Window>(layout_);
                }
                ParseChunk(layout_, *window, *chunk, nullptr);
                chunk->tokens.shrink_to_fit();
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            {
                std::lock_guard lock(mutex_);
                chunk->done = true;
                chunk->failed = failed;
            }
            done_.notify_all();
        }
    }

    const Layout& layout_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable done_;
    std::deque<Chunk*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A split run after its first chunk has shown that there is more than one. The
// calling thread reads the input into chunks, codes the tokens in order and joins
// each chunk's parse to the next one's at their first common token start, both
// being the parse a single run would make from there on. When they do not meet
// within the overlap, it parses on itself from where the earlier one ended until
// they do.
class SplitRun {
public:
    SplitRun(const Layout& layout, Coder& coder, ChunkReader& reader, ChunkPool& pool)
        : layout_(layout), coder_(coder), reader_(reader), pool_(pool),
          inFlight_(static_cast<size_t>(pool.Workers()) + 2) {}
    // The workers may still be parsing chunks this run holds.
    ~SplitRun() { pool_.Stop(); }
    SplitRun(const SplitRun&) = delete;
    SplitRun& operator=(const SplitRun&) = delete;

    bool Run(std::shared_ptr<Chunk> first) {
        chunks_.push_back(std::move(first));
        pool_.Submit(*chunks_.back());
        if (!TopUp()) {
            return false;
        }
        TokenCursor cursor(*chunks_.front());
        for (;;) {
            Chunk& current = *chunks_.front();
            if (!pool_.Wait(current)) {
                return false;
            }
            if (current.final) {
                return Emit(cursor, UINT64_MAX);
            }
            if (chunks_.size() < 2) {
                return false; // the input failed before the next chunk
            }
            Chunk& next = *chunks_[1];
            if (!Emit(cursor, next.start) || !pool_.Wait(next)) {
                return false;
            }
            TokenCursor ours = cursor;
            TokenCursor theirs(next);
            if (Meet(ours, theirs)) {
                if (!Emit(cursor, ours.Position())) {
                    return false;
                }
                cursor = theirs;
            } else {
                if (!Emit(cursor, UINT64_MAX)) {
                    return false;
                }
                chunks_[1] = Reparse(cursor.Position(), next);
                cursor = TokenCursor(*chunks_[1]);
            }
            chunks_.pop_front();
            if (!TopUp()) {
                return false;
            }
        }
    }

private:
    // Keeps the workers supplied. The views in flight stay within kViewBudget,
    // except that the two chunks a join needs are always there: a chunk whose cut
    // moved past a long run has a view of up to 5 chunk sizes.
    bool TopUp() {
        while (chunks_.size() < inFlight_ && !reader_.Ended() &&
               (chunks_.size() < 2 || ViewBytes() < kViewBudget)) {
            std::shared_ptr<Chunk> chunk = reader_.Next();
            if (!chunk) {
                return false;
            }
            chunks_.push_back(std::move(chunk));
            pool_.Submit(*chunks_.back());
        }
        return true;
    }

    size_t ViewBytes() const {
        size_t bytes = 0;
        for (const auto& chunk : chunks_) {
            bytes += chunk->view->size();
        }
        return bytes;
    }

    // Moves both cursors on to their first common token start; false when one
    // of them runs out first.
    static bool Meet(TokenCursor& ours, TokenCursor& theirs) {
        for (;;) {
            if (theirs.AtEnd()) {
                return false;
            }
            if (ours.Position() == theirs.Position()) {
                return true;
            }
            if (ours.Position() < theirs.Position()) {
                if (ours.AtEnd()) {
                    return false;
                }
                ours.SkipTo(theirs.Position());
            } else {
                theirs.SkipTo(ours.Position());
            }
        }
    }

    // The parse of `next`'s chunk from `from`, a token start of the true parse,
    // on the calling thread; it takes over `next`'s tokens where it meets them.
    std::shared_ptr<Chunk> Reparse(uint64_t from, const Chunk& next) {
        auto chunk = std::make_shared<Chunk>();
        chunk->start = from;
        chunk->limit = next.limit;
        chunk->viewBase = next.viewBase;
        chunk->view = next.view;
        chunk->ringBits = next.ringBits;
        chunk->final = next.final;
        chunk->size = next.size;
        if (!window_) {
            window_ = std::make_unique<Window>(layout_);
        }
        ParseChunk(layout_, *window_, *chunk, &next);
        chunk->done = true;
        return chunk;
    }

    // Codes the tokens from the cursor on while they start before `until`.
    bool Emit(TokenCursor& cursor, uint64_t until) {
        const Chunk& chunk = cursor.chunk();
        const uint8_t* bytes = chunk.view->data();
        while (!cursor.AtEnd() && cursor.Position() < until) {
            const uint64_t position = cursor.Position();
            const uint64_t read = position + layout_.maxMatch;
            coder_.Progress(chunk.final ? std::min(read, chunk.size) : read);
            const uint32_t token = cursor.Current();
            const bool written =
                (token & kLiteralRun)
                    ? coder_.Literal(bytes[position + 1 - chunk.viewBase])
                    : coder_.Match(token >> layout_.ringBits, token & layout_.ringMask);
            if (!written) {
                return false;
            }
            cursor.Step();
        }
        return true;
    }

    static constexpr size_t kViewBudget = 8 << 20;

    const Layout& layout_;
    Coder& coder_;
    ChunkReader& reader_;
    ChunkPool& pool_;
    const size_t inFlight_;
    std::deque<std::shared_ptr<Chunk>> chunks_;
    std::unique_ptr<Window> window_; // for parses on the calling thread
};

bool Splittable(const Layout& layout, const CompressionSplit& split) {
    // A match token must fit in 31 bits, and a chunk must be longer than the
    // longest match for the joins to make progress. A read-ahead longer than the
    // ring makes the parse at a position depend on more than the ring of bytes
    // before it, which is all a worker rebuilds: such runs stay on one thread.
    return split.workers > 0 && layout.ringBits + FloorLog2(layout.maxMatch) + 1 <= 31 &&
           split.chunkSize > layout.maxMatch && layout.maxMatch < layout.ringSize;
}

bool Run(const Layout& layout, const CompressionSplit& split, Coder& coder, InputStream& input) {
    if (!Splittable(layout, split)) {
        ByteReader reader(input);
        return RunDirect(layout, coder, reader) && !reader.Failed();
    }
    ChunkReader reader(layout, split, input);
    std::shared_ptr<Chunk> first = reader.Next();
    if (!first) {
        return false;
    }
    if (first->final) {
        // All of the input is in one chunk: nothing to share out.
        const std::vector<uint8_t>& view = *first->view;
        MemorySource source(view.data(), view.data() + view.size());
        return RunDirect(layout, coder, source);
    }
    ChunkPool pool(layout, split.workers);
    if (pool.Workers() == 0) {
        return false;
    }
    SplitRun run(layout, coder, reader, pool);
    return run.Run(std::move(first));
}

} // namespace

LengthCode EncodeLength(uint32_t length) {
    const uint32_t v = length - 3;
    if (v < 8) {
        return {static_cast<int>(256 + v), 0, 0};
    }
    const int k = FloorLog2(v) - 2;
    return {static_cast<int>(260 + 4 * k + ((v >> k) & 3)), k, v & ((1u << k) - 1)};
}

DistanceCode EncodeDistance(uint32_t distance) {
    if (distance < 4) {
        return {static_cast<int>(distance), 2, distance};
    }
    const int n = FloorLog2(distance);
    const int symbol = 2 * n + static_cast<int>((distance >> (n - 1)) & 1);
    const uint32_t base = (1u << n) + static_cast<uint32_t>(symbol & 1) * (1u << (n - 1));
    return {symbol, n - 1, distance - base};
}

CompressionSplit DefaultCompressionSplit(const CompressionParameters& parameters) {
    CompressionSplit split;
    const unsigned processors = std::thread::hardware_concurrency();
    // Beyond a ring of 1 MiB, rebuilding the window costs more than a chunk saves.
    if (processors < 2 || parameters.c > 20) {
        return split;
    }
    split.workers = static_cast<int>(std::min(processors, 4u));
    split.chunkSize = std::max(uint32_t{1} << 20, uint32_t{4} << parameters.c);
    split.overlap = 4096;
    return split;
}

bool CompressStream(int chainLimit, const CompressionParameters& parameters, InputStream& input,
                    Bitfile& bitfile, TaskController* task) {
    return CompressStream(chainLimit, parameters, input, bitfile, task,
                          DefaultCompressionSplit(parameters));
}

bool CompressStream(int chainLimit, const CompressionParameters& parameters, InputStream& input,
                    Bitfile& bitfile, TaskController* task, const CompressionSplit& split) {
    const auto inRange = [](int value, int low, int high) { return value >= low && value <= high; };
    if (!inRange(parameters.b, 3, 15) || !inRange(parameters.c, 8, 24) ||
        !inRange(parameters.d, 0, 127) || !inRange(parameters.e, 0, 127) ||
        !inRange(parameters.f, 0, 127) || !inRange(parameters.g, 0, 127)) {
        return false;
    }
    try {
        const Layout layout(chainLimit, parameters);
        Coder coder(parameters, bitfile, task);
        return coder.WriteParameters() && Run(layout, split, coder, input);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace fernwick
