/*
 * Compresses a string into a bit stream with an LZ77 search over a ring of bytes and two adaptive
 * Huffman models, one for literals and match lengths, one for distances. r is the ring position of
 * the last byte coded, and the readAhead bytes after it are still to come. Each round searches at
 * the next byte and the one after, writes a literal or a match, then calls advance and readOne, in
 * that order, for each byte covered. A decoder has to update its models in the same order to stay
 * in step.
 */
#include "tests/package/ReferenceCompressor.h"

#include <algorithm>

namespace fernwick::test {

namespace {

class BitWriter {
public:
    void Write(uint64_t value, int count) {
        // The highest bit goes first, into the top of the byte: 5 written in 4 bits to an empty
        // byte gives 0x50.
        for (int bit = count - 1; bit >= 0; --bit) {
            if ((value >> bit) & 1) {
                byte_ |= mask_;
            }
            mask_ >>= 1;
            if (mask_ == 0) {
                out_.push_back(static_cast<char>(byte_));
                byte_ = 0;
                mask_ = 0x80;
            }
        }
    }
    std::string Finish() {
        // mask_ is back at 0x80 on a byte boundary; otherwise the last byte goes out padded with
        // zero bits.
        if (mask_ != 0x80) {
            out_.push_back(static_cast<char>(byte_));
        }
        return out_;
    }

private:
    std::string out_;
    uint8_t byte_ = 0;
    uint8_t mask_ = 0x80;
};

class Model {
public:
    Model(int symbols, int rebuildLimit, int halvingLimit)
        : a_(symbols), rebuildLimit_(rebuildLimit), halvingLimit_(halvingLimit),
          count_(2 * symbols, 0), parent_(2 * symbols, -1), child1_(2 * symbols, -1),
          child2_(2 * symbols, -1), used_(2 * symbols, false) {
        for (int s = 0; s < a_; ++s) {
            count_[s] = 1;
        }
        Build();
    }

    void Build() {
        std::fill(used_.begin(), used_.end(), false);
        // Leaves are nodes 0 to a_ - 1, inner nodes follow and the root is 2 * a_ - 2. A zero
        // count hides inner nodes not yet made from TakeSmallest, which is why each leaf needs a
        // count of at least 1.
        for (int node = a_; node < 2 * a_; ++node) {
            count_[node] = 0;
        }
        for (int made = 0; made < a_ - 1; ++made) {
            const int inner = a_ + made;
            const int first = TakeSmallest();
            const int second = TakeSmallest();
            count_[inner] = count_[first] + count_[second];
            parent_[first] = inner;
            parent_[second] = inner;
            child1_[inner] = first;
            child2_[inner] = second;
        }
    }

    void Code(int symbol, BitWriter& writer) {
        std::vector<int> bits;
        for (int node = symbol; node != 2 * a_ - 2; node = parent_[node]) {
            bits.push_back(child2_[parent_[node]] == node ? 1 : 0);
        }
        for (auto bit = bits.rbegin(); bit != bits.rend(); ++bit) {
            writer.Write(static_cast<uint64_t>(*bit), 1);
        }
        // Counts change only after the code is written. The rebuild comes before the halving, so
        // halved counts first take effect at the next rebuild.
        ++count_[symbol];
        ++rebuildCounter_;
        ++halvingCounter_;
        if (rebuildCounter_ > rebuildLimit_) {
            rebuildCounter_ = 0;
            Build();
        }
        if (halvingCounter_ > halvingLimit_) {
            halvingCounter_ = 0;
            for (int s = 0; s < a_; ++s) {
                count_[s] /= 2;
                if (count_[s] == 0) {
                    count_[s] = 1;
                }
            }
        }
    }

private:
    int TakeSmallest() {
        int best = -1;
        for (int node = 0; node < 2 * a_; ++node) {
            // The strict comparison gives ties to the lowest node number, which fixes the tree's
            // shape.
            if (!used_[node] && count_[node] != 0 && (best < 0 || count_[node] < count_[best])) {
                best = node;
            }
        }
        used_[best] = true;
        return best;
    }

    int a_;
    int rebuildLimit_;
    int halvingLimit_;
    int rebuildCounter_ = 0;
    int halvingCounter_ = 0;
    std::vector<uint64_t> count_;
    std::vector<int> parent_, child1_, child2_;
    std::vector<bool> used_;
};

int Log2(uint64_t value) {
    int result = -1;
    while (value != 0) {
        value >>= 1;
        ++result;
    }
    return result;
}

} // namespace

std::string ReferenceCompress(const std::string& input, int chainLimit,
                              const ReferenceParameters& p, std::vector<uint64_t>* progress) {
    const int64_t n = int64_t{1} << p.c;
    const int64_t maxMatch = (int64_t{1} << p.b) + 2;
    // Symbols 0 to 255 are literals and the rest are lengths. For b of 3 or more, the longest
    // match has v = 2^b - 1 and the symbol 4 * b + 251, the last one.
    const int literalSymbols = 4 * p.b + 252;
    const int distanceSymbols = 2 * p.c;
    chainLimit = std::max(chainLimit, 1);
    const auto mod = [n](int64_t value) { return ((value % n) + n) % n; };

    // The first hashed strings include positions before the input, so the '0' fill can be part of
    // a match.
    std::vector<uint8_t> ring(static_cast<size_t>(n), '0');
    std::vector<int64_t> head(static_cast<size_t>(n), -1);
    std::vector<int64_t> older(static_cast<size_t>(n), -1);
    std::vector<int64_t> newerEntry(static_cast<size_t>(n), -1);
    std::vector<int64_t> newerHead(static_cast<size_t>(n), -1);
    Model literals(literalSymbols, literalSymbols * p.g, literalSymbols * p.f);
    Model distances(distanceSymbols, distanceSymbols * p.e, distanceSymbols * p.d);
    BitWriter writer;

    const auto hash = [&](int64_t a, int64_t b, int64_t c) {
        // The shifts need a c of at least 8, or their counts turn negative.
        return (ring[mod(a)] ^ (int64_t{ring[mod(b)]} << (p.c / 2 - 4)) ^
                (int64_t{ring[mod(c)]} << (p.c - 8))) &
               (n - 1);
    };

    writer.Write(static_cast<uint64_t>(p.b), 4);
    writer.Write(static_cast<uint64_t>(p.c), 5);
    writer.Write(static_cast<uint64_t>(p.d), 7);
    writer.Write(static_cast<uint64_t>(p.e), 7);
    writer.Write(static_cast<uint64_t>(p.f), 7);
    writer.Write(static_cast<uint64_t>(p.g), 7);

    size_t next = 0;
    uint64_t sinceReport = 0;
    uint64_t total = 0;
    int64_t readAhead = 0;
    while (readAhead < maxMatch && next < input.size()) {
        ring[static_cast<size_t>(mod(1 + readAhead))] = static_cast<uint8_t>(input[next++]);
        ++readAhead;
        ++sinceReport;
    }
    int64_t r = 0;

    const auto advance = [&] {
        r = mod(r + 1);
        const int64_t h = hash(r - 2, r - 1, r);
        // Position r is being reused, so its old entry is cut off its chain first. If it were
        // still the head for h, older[r] would point to itself.
        if (newerHead[r] >= 0) {
            head[newerHead[r]] = -1;
        } else if (newerEntry[r] >= 0) {
            older[newerEntry[r]] = -1;
        }
        older[r] = head[h];
        if (head[h] >= 0) {
            newerEntry[head[h]] = r;
            newerHead[head[h]] = -1;
        }
        newerEntry[r] = -1;
        newerHead[r] = h;
        head[h] = r;
    };
    const auto readOne = [&] {
        if (next < input.size()) {
            ring[static_cast<size_t>(mod(r + readAhead))] = static_cast<uint8_t>(input[next++]);
            ++sinceReport;
        } else {
            --readAhead;
        }
    };
    const auto search = [&](int64_t k, int64_t& bestDistance) {
        const int64_t pos = mod(r + k);
        int64_t best = 0;
        int visited = 0;
        for (int64_t q = head[hash(pos + 1, pos + 2, pos + 3)]; q >= 0 && visited < chainLimit;
             q = older[q], ++visited) {
            const int64_t distance = mod(pos - q);
            int64_t j = 0;
            // Entry q stands for the bytes q - 2 to q, so distance 0 means three bytes back.
            // Candidates run from newest to oldest and only a longer match replaces the best, so
            // ties go to the nearest.
            while (ring[mod(pos + 1 + j)] == ring[mod(q - 2 + j)] && distance + j < n - readAhead &&
                   j < maxMatch) {
                ++j;
            }
            if (j > best) {
                best = j;
                bestDistance = distance;
                if (j >= maxMatch) {
                    break;
                }
            }
        }
        return best;
    };

    // Empty input still runs one round and codes ring[1], a '0', as a literal.
    do {
        if (sinceReport > 65536) {
            total += sinceReport;
            sinceReport = 0;
            if (progress != nullptr) {
                progress->push_back(total);
            }
        }
        int64_t ignored = 0;
        const int64_t later = search(1, ignored);
        int64_t distance = 0;
        int64_t length = search(0, distance);
        // A longer match one byte later wins: a length of 0 makes this round code a literal.
        if (later > length) {
            length = 0;
        }
        int distanceSymbol = 0;
        int distanceExtra = 2;
        uint64_t distanceValue = static_cast<uint64_t>(distance);
        // For 100, bits is 6, the symbol 13, and 100 - 96 = 4 goes out in 5 extra bits. Distances
        // 0 to 3 are their own symbols and are written again in 2 extra bits.
        if (distance >= 4) {
            const int bits = Log2(static_cast<uint64_t>(distance));
            distanceSymbol = 2 * bits + static_cast<int>((distance >> (bits - 1)) & 1);
            distanceExtra = bits - 1;
            distanceValue = static_cast<uint64_t>(distance) -
                            ((uint64_t{1} << bits) + static_cast<uint64_t>(distanceSymbol & 1) *
                                                         (uint64_t{1} << (bits - 1)));
        } else {
            distanceSymbol = static_cast<int>(distance);
        }
        int penalty = 0;
        // Far matches must be longer to be used: 7 extra bits demand at least 4 bytes, 15 at least
        // 5.
        for (int threshold : {6, 14, 22, 30, 38}) {
            if (distanceExtra > threshold) {
                ++penalty;
            }
        }
        if (length > 2 + penalty) {
            const int64_t v = length - 3;
            if (v < 8) {
                literals.Code(static_cast<int>(256 + v), writer);
            } else {
                // Length 24 gives v = 21, k = 2, symbol 269 and the value 1 in 2 extra bits.
                const int k = Log2(static_cast<uint64_t>(v)) - 2;
                literals.Code(static_cast<int>(260 + 4 * k + ((v >> k) & 3)), writer);
                writer.Write(static_cast<uint64_t>(v) & ((uint64_t{1} << k) - 1), k);
            }
            distances.Code(distanceSymbol, writer);
            writer.Write(distanceValue, distanceExtra);
            for (int64_t i = 0; i < length; ++i) {
                advance();
                readOne();
                // The search can compare past the end of the input into old ring bytes, so the
                // coded length may exceed what is left. No end mark is written.
                if (readAhead < 1) {
                    break;
                }
            }
        } else {
            literals.Code(ring[mod(r + 1)], writer);
            advance();
            readOne();
        }
    } while (readAhead >= 1);
    return writer.Finish();
}

} // namespace fernwick::test
