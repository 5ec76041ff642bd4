#include "package/CompressStream.h"

#include "flow/TaskController.h"
#include "package/AdaptiveCode.h"
#include "package/Bitfile.h"
#include "package/InputStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace fernwick {

namespace {

constexpr int32_t kEmpty = -1;
constexpr uint64_t kProgressStep = 65536;

int FloorLog2(uint32_t value) {
    return 31 - std::countl_zero(value);
}

int LiteralSymbols(const CompressionParameters& parameters) {
    return 4 * parameters.b + 252;
}
int DistanceSymbols(const CompressionParameters& parameters) {
    return 2 * parameters.c;
}

// One compression run: its ring, chains and models live as long as the run.
class Compressor {
public:
    Compressor(int chainLimit, const CompressionParameters& parameters, InputStream& input,
               Bitfile& bitfile, TaskController* task)
        : parameters_(parameters), chainLimit_(std::max(chainLimit, 1)),
          maxMatch_((1u << parameters.b) + 2), ringSize_(1u << parameters.c),
          ringMask_(ringSize_ - 1), hashShift1_(parameters.c / 2 - 4),
          hashShift2_(parameters.c - 8), input_(input), bitfile_(bitfile), task_(task),
          // The ring is followed by a copy of its first maxMatch bytes, so that a
          // match is compared without wrapping, and 8 bytes of slack for word reads.
          ring_(ringSize_ + maxMatch_ + 8, '0'), heads_(ringSize_, kEmpty),
          older_(ringSize_, kEmpty), newer_(ringSize_, kEmpty),
          literalCode_(LiteralSymbols(parameters), LiteralSymbols(parameters) * parameters.g,
                       LiteralSymbols(parameters) * parameters.f),
          distanceCode_(DistanceSymbols(parameters), DistanceSymbols(parameters) * parameters.e,
                        DistanceSymbols(parameters) * parameters.d) {}

    bool Run();

private:
    void Put(uint32_t position, uint8_t byte) {
        ring_[position] = byte;
        if (position < maxMatch_) {
            ring_[position + ringSize_] = byte;
        }
    }
    uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) const {
        return (ring_[a] ^ (uint32_t{ring_[b]} << hashShift1_) ^
                (uint32_t{ring_[c]} << hashShift2_)) &
               ringMask_;
    }
    void AdvanceWindow();
    bool ReadAhead(uint32_t position);
    // The longest match for the string after `offset` that is longer than `floor`,
    // or `floor` when there is none; with `enough`, it may stop as soon as it has
    // found a match longer than that.
    uint32_t Search(uint32_t offset, uint32_t& distance, uint32_t floor, uint32_t enough) const;
    uint32_t CommonLength(uint32_t a, uint32_t b, uint32_t limit) const;
    bool WriteSymbol(AdaptiveCode& code, int symbol);
    bool Progress();

    const CompressionParameters parameters_;
    const int chainLimit_;
    const uint32_t maxMatch_;
    const uint32_t ringSize_;
    const uint32_t ringMask_;
    const int hashShift1_;
    const int hashShift2_;
    ByteReader input_;
    Bitfile& bitfile_;
    TaskController* task_;

    std::vector<uint8_t> ring_;
    std::vector<int32_t> heads_;
    std::vector<int32_t> older_;
    // The next newer entry, or the head (ringSize_ + hash) for the newest entry.
    std::vector<int32_t> newer_;
    AdaptiveCode literalCode_;
    AdaptiveCode distanceCode_;

    uint32_t position_ = 0; // ring position of the last coded byte
    int64_t readAhead_ = 0;
    uint64_t readSinceReport_ = 0;
    uint64_t readTotal_ = 0;
};

void Compressor::AdvanceWindow() {
    position_ = (position_ + 1) & ringMask_;
    const uint32_t r = position_;
    const uint32_t hash = Hash((r - 2) & ringMask_, (r - 1) & ringMask_, r);
    // The entry of this position from a full ring ago is the oldest of its chain.
    const int32_t newer = newer_[r];
    if (newer >= static_cast<int32_t>(ringSize_)) {
        heads_[newer - ringSize_] = kEmpty;
    } else if (newer != kEmpty) {
        older_[newer] = kEmpty;
    }
    const int32_t head = heads_[hash];
    older_[r] = head;
    if (head != kEmpty) {
        newer_[head] = static_cast<int32_t>(r);
    }
    newer_[r] = static_cast<int32_t>(ringSize_ + hash);
    heads_[hash] = static_cast<int32_t>(r);
}

// Reads one input byte into `position`; at the end of the input the read-ahead
// shrinks instead. False on a read error.
bool Compressor::ReadAhead(uint32_t position) {
    const int byte = input_.Next();
    if (byte < 0) {
        --readAhead_;
        return !input_.Failed();
    }
    ++readSinceReport_;
    Put(position & ringMask_, static_cast<uint8_t>(byte));
    return true;
}

uint32_t Compressor::CommonLength(uint32_t a, uint32_t b, uint32_t limit) const {
    const uint8_t* left = ring_.data() + a;
    const uint8_t* right = ring_.data() + b;
    uint32_t length = 0;
    while (length < limit) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, left + length, 8);
        std::memcpy(&y, right + length, 8);
        if (x != y) {
            // The first differing byte is the lowest one in memory order.
            const uint64_t difference = x ^ y;
            const uint32_t same = static_cast<uint32_t>(std::endian::native == std::endian::little
                                                            ? std::countr_zero(difference)
                                                            : std::countl_zero(difference)) /
                                  8;
            return std::min(length + same, limit);
        }
        length += 8;
    }
    return limit;
}

uint32_t Compressor::Search(uint32_t offset, uint32_t& distance, uint32_t floor,
                            uint32_t enough) const {
    const uint32_t p = (position_ + offset) & ringMask_;
    const uint32_t start = (p + 1) & ringMask_;
    const int32_t* heads = heads_.data();
    int32_t candidate = heads[Hash(start, (start + 1) & ringMask_, (start + 2) & ringMask_)];
    // A candidate at distance D may match while D + j stays below this bound.
    const int64_t bound = static_cast<int64_t>(ringSize_) - readAhead_;
    // Up to this distance the whole maximum length fits below the bound.
    const int64_t fullLengthUntil = bound - maxMatch_;
    uint32_t best = floor;
    for (int visited = 0; candidate != kEmpty && visited < chainLimit_;
         ++visited, candidate = older_[candidate]) {
        const uint32_t d = (p - static_cast<uint32_t>(candidate)) & ringMask_;
        uint32_t limit = maxMatch_;
        if (d > fullLengthUntil) {
            const int64_t room = bound - d;
            limit = room <= 0 ? 0 : static_cast<uint32_t>(room);
        }
        if (limit <= best) {
            continue;
        }
        const uint32_t from = (static_cast<uint32_t>(candidate) - 2) & ringMask_;
        // Only a longer match counts: one that differs at the best length cannot be.
        if (ring_[from + best] != ring_[start + best]) {
            continue;
        }
        const uint32_t length = CommonLength(start, from, limit);
        if (length > best) {
            best = length;
            distance = d;
            if (best >= maxMatch_ || best > enough) {
                break;
            }
        }
    }
    return best;
}

bool Compressor::WriteSymbol(AdaptiveCode& code, int symbol) {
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

bool Compressor::Progress() {
    if (readSinceReport_ > kProgressStep) {
        readTotal_ += readSinceReport_;
        readSinceReport_ = 0;
        if (task_ != nullptr) {
            task_->SetProgress(static_cast<int>(std::min<uint64_t>(readTotal_, 0x7FFFFFFF)));
        }
    }
    return true;
}

bool Compressor::Run() {
    const CompressionParameters& p = parameters_;
    if (!bitfile_.WriteBits(static_cast<uint32_t>(p.b), 4) ||
        !bitfile_.WriteBits(static_cast<uint32_t>(p.c), 5) ||
        !bitfile_.WriteBits(static_cast<uint32_t>(p.d), 7) ||
        !bitfile_.WriteBits(static_cast<uint32_t>(p.e), 7) ||
        !bitfile_.WriteBits(static_cast<uint32_t>(p.f), 7) ||
        !bitfile_.WriteBits(static_cast<uint32_t>(p.g), 7)) {
        return false;
    }
    for (uint32_t i = 1; i <= maxMatch_; ++i) {
        const int byte = input_.Next();
        if (byte < 0) {
            break;
        }
        Put(i, static_cast<uint8_t>(byte));
        ++readAhead_;
        ++readSinceReport_;
    }
    if (input_.Failed()) {
        return false;
    }

    do {
        Progress();
        // Lazy evaluation: a match is dropped when the string one byte later has a
        // longer one. The later search matters only when the match would be coded,
        // and only whether it finds something longer, so it runs last and stops then.
        // Matches of fewer than 3 bytes are never coded and never decide anything.
        uint32_t distance = 0;
        uint32_t length = Search(0, distance, 2, maxMatch_);
        DistanceCode distanceCode{0, 2, 0};
        int penalty = 0;
        if (length > 2) {
            distanceCode = EncodeDistance(distance);
            for (int threshold : {6, 14, 22, 30, 38}) {
                penalty += distanceCode.extraBits > threshold;
            }
        }
        if (length > static_cast<uint32_t>(2 + penalty)) {
            uint32_t laterDistance = 0;
            if (Search(1, laterDistance, length, length) > length) {
                length = 0;
            }
        }

        if (length > static_cast<uint32_t>(2 + penalty)) {
            const LengthCode lengthCode = EncodeLength(length);
            bool written = WriteSymbol(literalCode_, lengthCode.symbol);
            if (lengthCode.extraBits > 0) {
                written =
                    written && bitfile_.WriteBits(lengthCode.extraValue, lengthCode.extraBits);
            }
            written = written && WriteSymbol(distanceCode_, distanceCode.symbol) &&
                      bitfile_.WriteBits(distanceCode.extraValue, distanceCode.extraBits);
            if (!written) {
                return false;
            }
            for (uint32_t consumed = 0; consumed < length && readAhead_ >= 1; ++consumed) {
                AdvanceWindow();
                if (!ReadAhead(position_ + static_cast<uint32_t>(readAhead_))) {
                    return false;
                }
            }
        } else {
            if (!WriteSymbol(literalCode_, ring_[(position_ + 1) & ringMask_])) {
                return false;
            }
            AdvanceWindow();
            if (!ReadAhead(position_ + static_cast<uint32_t>(readAhead_))) {
                return false;
            }
        }
    } while (readAhead_ >= 1);
    return true;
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

bool CompressStream(int chainLimit, const CompressionParameters& parameters, InputStream& input,
                    Bitfile& bitfile, TaskController* task) {
    const auto inRange = [](int value, int low, int high) { return value >= low && value <= high; };
    if (!inRange(parameters.b, 3, 15) || !inRange(parameters.c, 8, 24) ||
        !inRange(parameters.d, 0, 127) || !inRange(parameters.e, 0, 127) ||
        !inRange(parameters.f, 0, 127) || !inRange(parameters.g, 0, 127)) {
        return false;
    }
    Compressor compressor(chainLimit, parameters, input, bitfile, task);
    return compressor.Run();
}

} // namespace fernwick
