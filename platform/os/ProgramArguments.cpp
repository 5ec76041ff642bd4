/*
 * Copies main()'s argument strings unchanged, so Problem() stays empty here.
 */
#include "platform/os/ProgramArguments.h"

namespace fernwick {

ProgramArguments::ProgramArguments(int argc, char** argv) : values_(argv, argv + argc) {}

} // namespace fernwick
