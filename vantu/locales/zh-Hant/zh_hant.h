// The zh-Hant translation of the framework's messages.
#pragma once

namespace vantu::locales::zh_hant {

// Adds the zh-Hant messages to the framework catalogue (once; later calls do nothing).
void Start();

}  // namespace vantu::locales::zh_hant
