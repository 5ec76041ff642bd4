#pragma once

#include "package/CompressLayout.h"
#include "package/CompressWindow.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace fernwick::compress {

// The LZ77 side of a run: the window, the read-ahead and the lazy match decision
// at the current position. Everything it decides depends only on the position and
// the input bytes, so a parser that starts somewhere in the middle decides alike
// once it has gone over the ring size of bytes before that point.
template <class Source>
class LzParser {
    static constexpr uint32_t kPrefetchAhead = 8;

public:
    LzParser(const Layout& layout, Window& window, Source& source)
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

} // namespace fernwick::compress
