// The zh-Hans translation of the framework's messages.
#pragma once

namespace vantu::locales::zh_hans {

// Adds the zh-Hans messages to the framework catalogue (once; later calls do nothing).
void Start();

}  // namespace vantu::locales::zh_hans
