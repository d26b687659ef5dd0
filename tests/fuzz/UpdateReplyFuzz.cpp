// The update server's reply, and the names it and the archive give: any text. The reply is
// decoded and decided on; the same text is also taken as a firmware name, an archive's name and
// an entry's name.
#include "EntryPathCheck.h"
#include "FuzzCheck.h"

#include "app/update/UpdateReply.h"

#include <cctype>

namespace {

bool FileNameCharacter(unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; }

bool HasHttpScheme(const std::string& address) {
    std::string lower;
    for (char c : address.substr(0, 8)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    // Each value is a piece of the reply without a terminator.
    const _PROGRAM_UPDATE_INFO_ info = ParseUpdateReply(text);
    for (const std::string* value : {&info.DownLoadWinURL, &info.DownLoadURL, &info.Version, &info.ReleaseNotes}) {
        FUZZ_CHECK(value->size() <= size);
        FUZZ_CHECK(value->find(kReplyTerminator) == std::string::npos);
    }
    FUZZ_CHECK(info.Version.empty() || text.find(info.Version) != std::string_view::npos);

    // An offer asks with a tool behind its first button, or tells there is no update.
    const UpdateOffer offer = DecideUpdate(info);
    FUZZ_CHECK(offer.ask ? offer.onFirst != UpdateTool::None && !offer.firstButton.empty()
                         : offer.messageRow == kNoUpdateRow);
    // A download plan is safe only for a plain file name and an http(s) address with a host.
    for (const UpdateTool tool : {UpdateTool::Dos, UpdateTool::Windows}) {
        const DownloadPlan plan = PlanDownload(info, tool, true);
        if (!plan.Safe()) continue;
        FUZZ_CHECK(plan.fileName.size() <= 64 + 8 && plan.fileName.find("..") == std::string::npos);
        for (unsigned char c : plan.fileName) FUZZ_CHECK(FileNameCharacter(c));
        FUZZ_CHECK(HasHttpScheme(plan.address));
        const size_t host = plan.address.find("://") + 3;
        FUZZ_CHECK(host < plan.address.size() && plan.address[host] != '/');
    }
    FUZZ_CHECK(!PlanDownload(info, UpdateTool::None, true).Safe());

    // The firmware name goes into the query only as unreserved characters and %XX.
    const std::string query = UpdateQueryPath(text);
    FUZZ_CHECK(query.rfind(kUpdateQueryPath, 0) == 0);
    for (size_t i = sizeof kUpdateQueryPath - 1; i < query.size(); ++i) {
        const unsigned char c = query[i];
        if (c == '%') {
            FUZZ_CHECK(i + 2 < query.size() && std::isxdigit(static_cast<unsigned char>(query[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(query[i + 2])));
            i += 2;
        } else {
            FUZZ_CHECK(std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~');
        }
    }

    const std::string tool = ToolNameForArchive(text);
    FUZZ_CHECK(tool.empty() || (tool.size() <= size && tool.size() >= 4 && tool.compare(tool.size() - 4, 4, ".exe") == 0));

    const std::string path = SafeEntryPath(text);
    fuzz::CheckEntryPath(text, path);
    FUZZ_CHECK(SafeEntryPath(text) == path);

    // An address taken is printable ASCII with a scheme and, for plain http, the loopback server
    // as its whole host.
    // The production program takes only https.
    if (IsAllowedUpdateAddress(text, false)) FUZZ_CHECK(text.size() > 8 && std::tolower(static_cast<unsigned char>(text[4])) == 's');
    if (IsAllowedUpdateAddress(text, true)) {
        FUZZ_CHECK(IsHttpAddress(text));
        for (unsigned char c : text) FUZZ_CHECK(c > ' ' && c < 0x7f && c != '\\');
        const std::string address(text);
        FUZZ_CHECK(HasHttpScheme(address));
        if (std::tolower(static_cast<unsigned char>(address[4])) != 's') {
            const std::string host = address.substr(7, address.find_first_of(":/", address[7] == '[' ? 12 : 7) - 7);
            FUZZ_CHECK(host == "127.0.0.1" || host == "[::1]");
        }
    }
    return 0;
}
