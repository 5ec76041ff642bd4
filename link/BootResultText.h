#pragma once

// What a BootResult means, in English words, for the tools' messages and the
// update history.

namespace fernwick {

const char* BootResultText(int result);

} // namespace fernwick
