// One update check in a process of its own, whose library search path the test chooses (fake
// libcurl builds first), as a plug-in on a system with that libcurl would make it.
//
//   morvin_curl_worker
//
// Prints the library that was loaded ("loaded=" and its version, or "loaded=none"), the check's
// status, whether the check says that this system cannot make requests, and the text a user who
// asked would see. Exits with 0. The feed's address is on loopback, so a real libcurl found by
// mistake reaches nothing.
#include "services/Curl.h"
#include "services/EditorLink.h"
#include "services/Settings.h"
#include "services/UpdateChecker.h"

#include <iostream>

int main()
{
    zarn::settings::write (zarn::settings::keys::updateUrl, "https://127.0.0.1:9/updates/morvin.json");

    zarn::online::UpdateChecker checker;
    checker.check (true);

    const auto* curl = zarn::online::Curl::get();
    const auto* info = curl != nullptr ? curl->version_info (CURLVERSION_NOW) : nullptr;

    std::cout << "loaded=" << (info != nullptr && info->version != nullptr ? info->version : "none") << "\n"
              << "status=" << checker.status.load() << "\n"
              << "cannotCheckOnThisSystem=" << (checker.cannotCheckOnThisSystem.load() ? 1 : 0) << "\n"
              << "message=" << zarn::online::manualCheckMessage (checker.status.load(), checker.cannotCheckOnThisSystem.load())
              << std::endl;

    zarn::settings::release();
    return 0;
}
