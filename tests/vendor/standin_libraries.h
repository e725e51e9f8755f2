// Host tests: makes the stand-in vendor libraries loadable through the stand-in machine's
// LoadLibraryW, under the file names a test chooses.
#pragma once

#include <set>
#include <string>

#include "platform/standin/modules.h"

namespace standin::vendor {

// The stand-in ADL as `fileName` in `folder`, without the exports named in `omit`.
void installAdl(const std::u16string& fileName = u"atiadlxx.dll",
                const std::set<std::string>& omit = {}, Folder folder = Folder::System);

// The stand-in NVAPI as `fileName` in `folder`; without "nvapi_QueryInterface" when
// `withQueryInterface` is false.
void installNvapi(const std::u16string& fileName = u"nvapi.dll", bool withQueryInterface = true,
                  Folder folder = Folder::System);

}  // namespace standin::vendor
