/*
 * Turns parsed tokens into bits. WriteParameters comes first, then one Code call per token, with
 * Progress before it. Literals and match lengths share one adaptive code and distances have
 * another; every symbol written changes the state of its code, so the order of calls shapes the
 * stream. A failed write comes back as false.
 */
#pragma once

#include "package/AdaptiveCode.h"
#include "package/Bitfile.h"
#include "package/CompressLayout.h"
#include "package/CompressStream.h"

#include <algorithm>
#include <cstdint>

namespace fernwick {
class TaskController;
}

namespace fernwick::compress {

constexpr uint64_t kProgressStep = 65536;

// The entropy side of a run: both adaptive codes, the bit writer and progress.
class CompressCoder {
public:
    CompressCoder(const CompressionParameters& parameters, Bitfile& bitfile, TaskController* task)
        : parameters_(parameters), bitfile_(bitfile), task_(task),
          literalCode_(LiteralSymbols(), LiteralSymbols() * parameters.g,
                       LiteralSymbols() * parameters.f),
          distanceCode_(DistanceSymbols(), DistanceSymbols() * parameters.e,
                        DistanceSymbols() * parameters.d) {}

    // The 37-bit parameter block that starts the stream.
    bool WriteParameters();

    // Called before each token with the number of input bytes read by then.
    void Progress(uint64_t read) {
        // The comparison is strict: from 0, a count of 65536 reports nothing and 65537 does.
        if (read - reported_ > kProgressStep) {
            Report(read);
        }
    }

    bool Literal(uint8_t byte) { return WriteSymbol(literalCode_, byte); }

    bool Match(uint32_t length, uint32_t distance) {
        const LengthCode lengthCode = EncodeLength(length);
        const DistanceCode distanceCode = EncodeDistance(distance);
        bool written = WriteSymbol(literalCode_, lengthCode.symbol);
        // WriteBits refuses a count of 0, so a length without extra bits must skip the call.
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
    // With b = 4 this gives 268 symbols: 0 to 255 are the byte values, which leaves 12 above them.
    int LiteralSymbols() const { return 4 * parameters_.b + 252; }
    int DistanceSymbols() const { return 2 * parameters_.c; }

    void Report(uint64_t read);

    bool WriteSymbol(AdaptiveCode& code, int symbol) {
        uint64_t bits = code.Code(symbol);
        int length = code.CodeLength(symbol);
        bool written = true;
        // WriteBits takes at most 32 bits, so a 40-bit code goes out as its top 8 bits and then
        // its low 32.
        if (length > 32) {
            written = bitfile_.WriteBits(static_cast<uint32_t>(bits >> 32), length - 32);
            length = 32;
        }
        written = written && bitfile_.WriteBits(static_cast<uint32_t>(bits), length);
        // Comes after the symbol's code was fetched, as a reader can update its own copy only once
        // it has decoded the symbol.
        code.Update(symbol);
        return written;
    }

    // Must stay declared before the two codes: members are initialised in declaration order, and
    // the symbol counts passed to their constructors are computed from it.
    const CompressionParameters parameters_;
    Bitfile& bitfile_;
    TaskController* task_;
    AdaptiveCode literalCode_;
    AdaptiveCode distanceCode_;
    uint64_t reported_ = 0;
};

} // namespace fernwick::compress
