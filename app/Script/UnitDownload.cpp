/*
 * Turns a parsed info file into the list of files to fetch, builds the remote address of each, and
 * puts a failed download into words. CheckInfoFile validates first, so the names that reach
 * ContentFileUrl from its result are plain file names. On the failure side, CauseOfRequestFailure
 * maps an HTTP fault to a Cause; Describe then writes the diagnostic line from the whole Failure,
 * while KindOf reduces the same Failure to the few kinds FailureMessage has a text for. The
 * functions share no state and touch neither network nor disk, so they can be called in any order.
 */
#include "app/Script/UnitDownload.h"

#include <set>

#include "app/Script/ScreenCommon.h"
#include "app/Script/ServiceReply.h"
#include "app/Script/TextFileReader.h"
#include "engine/core/Log.h"
#include "engine/net/Digest.h"
#include "engine/net/FileUrl.h"

namespace app::download {

namespace {

// "file 2 of 3, "name"" or "the info file "name"". The name comes from the
// info file: it is shown cut like any data value.
std::string FilePart(const Failure& f) {
    // Without a file name the failure came before any file, and Describe then reads "unit 3: ...".
    if (f.file.empty())
        return "";
    const std::string name = "\"" + engine::LogExcerpt(f.file) + "\"";
    // Place 0 is reserved for the info file, so listed files count from 1: place 2, count 3 and
    // name a.mp4 give `, file 2 of 3 "a.mp4"`.
    if (f.place == 0)
        return ", the info file " + name;
    return ", file " + std::to_string(f.place) + " of " + std::to_string(f.count) + " " + name;
}

}  // namespace

// Stops at the first fault, so whyNot names one reason even when the file has several. Nothing
// partial gets out: the caller receives either complete contents or nothing.
std::optional<BundleContents> CheckInfoFile(const TextFileReader& info, std::string* whyNot) {
    const auto fail = [whyNot](std::string why) {
        return reply::Unusable<BundleContents>(whyNot, std::move(why));
    };
    if (info.ioFailed())
        return fail("it could not be read");
    const auto& sections = info.ReturnData;
    const auto ver = sections.find("VerSion");
    if (ver == sections.end() || ver->second.empty())
        return fail("it has no \"VerSion\" record");
    // Only the first "VerSion" record counts; further ones are ignored.
    const auto version = screen::WholeNumber(ver->second.front().Value);
    if (!version)
        return fail("its version \"" + engine::LogExcerpt(ver->second.front().Value) +
                    "\" is not a whole number");
    const auto files = sections.find("Files");
    if (files == sections.end())
        return fail("it has no \"Files\" section");
    if (files->second.empty())
        return fail("its \"Files\" section lists no file");
    BundleContents contents;
    contents.version = *version;
    // Spots duplicates while contents.files keeps the order of the info file, which a set alone
    // would lose.
    std::set<std::string, std::less<>> seen;
    for (const auto& record : files->second) {
        // Checked before the name is stored, because the names are later joined to a folder path,
        // where a separator or ".." would lead out of the unit folder.
        if (!IsPlainFileName(record.Value))
            return fail("it names \"" + engine::LogExcerpt(record.Value) +
                        "\", which is not a plain file name");
        if (!seen.insert(record.Value).second)
            return fail("it lists \"" + engine::LogExcerpt(record.Value) + "\" twice");
        contents.files.push_back(record.Value);
    }
    const auto digests = sections.find("Sha256");
    // The digest section is optional: without it the result is still valid and sha256 stays empty,
    // so a user of the map must expect names with no entry.
    if (digests == sections.end())
        return contents;
    for (const auto& record : digests->second) {
        const std::string name = TextFileReader::Trim(record.Key);
        // Comes before the hex check, so a malformed digest of an unlisted name does not reject
        // the file.
        if (!seen.count(name))
            continue;
        const auto bytes = engine::Sha256FromHex(record.Value);
        if (!bytes)
            return fail("its SHA-256 of \"" + engine::LogExcerpt(name) + "\" is not 64 hex digits");
        // Decoding and encoding again gives one spelling, so digests written in upper and lower
        // case end up equal as text. If a name has two records, the later one wins.
        contents.sha256[name] = engine::ToHex(*bytes);
    }
    return contents;
}

// Only whole names "." and ".." are refused: "a..b" and ".hidden" pass. NUL is refused because a C
// file call would end the name there.
bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

std::string EncodePathSegment(std::string_view segment) {
    // Slashes are encoded too, so the segment cannot add a level to the path; "a b" becomes
    // "a%20b".
    return engine::PercentEncode(segment, engine::Slashes::Encode);
}

std::optional<std::string> ContentBase(const BookRecord& record) {
    const auto url = RecordEntry(record, "Url");
    const auto path = RecordEntry(record, "Path");
    if (!url || !path)
        return std::nullopt;
    // Joined without a separator, so "Path" has to bring its own closing slash: a base ending in
    // "unit" would run straight into the file name.
    return *url + *path;
}

std::string InfoFileName(int unitNumber) {
    return "AssetBundleInfo_" + std::to_string(unitNumber) + ".txt";
}

std::string InfoFileUrl(std::string_view base, int unitNumber) {
    // Only the name is encoded. The base goes in as it stands, since encoding it would also turn
    // its own slashes into %2F.
    return std::string(base) + EncodePathSegment(InfoFileName(unitNumber));
}

std::string ContentFileUrl(std::string_view base, std::string_view fileName) {
    return std::string(base) + EncodePathSegment(fileName);
}

// Only the two local faults get a Cause of their own. The others, an HTTP error status included,
// become Transfer, and Describe and KindOf tell them apart by Failure::http, so the caller has to
// fill that in as well.
Failure::Cause CauseOfRequestFailure(engine::HttpFailure failure) {
    switch (failure) {
        case engine::HttpFailure::NoSpace:
            return Failure::Cause::NoSpace;
        case engine::HttpFailure::LocalFile:
            return Failure::Cause::LocalFile;
        default:
            return Failure::Cause::Transfer;
    }
}

// Works in two stages: a cause other than Transfer returns from the first switch, and Transfer
// falls out of it to be told by the HTTP failure kind. f.http and f.status are therefore read for
// Transfer alone.
std::string Describe(const Failure& f) {
    using Cause = Failure::Cause;
    const std::string where = "unit " + std::to_string(f.unit) + FilePart(f);
    const std::string detail = f.detail.empty() ? "" : " (" + f.detail + ")";
    switch (f.cause) {
        case Cause::NoRecord:
            return where + ": the unit list gives no location for it" + detail;
        case Cause::BadInfo:
            // The detail is the whyNot text of CheckInfoFile and forms the end of the sentence, so
            // it goes without the brackets used elsewhere.
            return where + ": the info file is malformed: " + f.detail;
        case Cause::LocalFile:
            return where + ": it could not be stored in the unit folder" + detail;
        case Cause::Store:
            return where + ": the unit's state could not be saved" + detail;
        case Cause::Stopped:
            return where + ": stopped by the user";
        case Cause::NoSpace:
            return where + ": the device has too little free space for it" + detail;
        case Cause::Transfer:
            break;
    }
    switch (f.http) {
        case engine::HttpFailure::Status:
            return where + ": the content host answered HTTP " + std::to_string(f.status) +
                   ", not the file" + detail;
        // Reached when the cause was left at Transfer although the request failed locally; the
        // wording matches that of the local causes above.
        case engine::HttpFailure::LocalFile:
            return where + ": it could not be stored in the unit folder" + detail;
        case engine::HttpFailure::NoSpace:
            return where + ": the device has too little free space for it" + detail;
        case engine::HttpFailure::Released:
            return where + ": the transfer was let go before it finished" + detail;
        case engine::HttpFailure::Refused:
            return where + ": the transfer was refused" + detail;
        case engine::HttpFailure::Inconsistent:
            return where + ": the content host's reply was not the file it claimed to be" + detail;
        case engine::HttpFailure::Transfer:
        case engine::HttpFailure::None:
            break;
    }
    return where + ": the transfer failed on the network" + detail;
}

namespace {
// A write that failed because the disk is full says so in its error text.
bool SaysDiskFull(const std::string& detail) {
    // Matches the English system texts for a full disk and an exceeded quota. An error worded
    // otherwise makes KindOf answer Other.
    return detail.find("No space left on device") != std::string::npos ||
           detail.find("Disk quota exceeded") != std::string::npos;
}
}  // namespace

// Uses the same two stages as Describe: the cause first, then the HTTP kind for Transfer.
FailureKind KindOf(const Failure& f) {
    using Cause = Failure::Cause;
    switch (f.cause) {
        case Cause::Stopped:
            return FailureKind::Stopped;
        case Cause::NoSpace:
            return FailureKind::NoSpace;
        case Cause::NoRecord:
            return FailureKind::NotOnHost;
        case Cause::LocalFile:
        case Cause::Store:
            // A full disk may show up only as a failed write, so the error text decides whether
            // the user is told to free space.
            return SaysDiskFull(f.detail) ? FailureKind::NoSpace : FailureKind::Other;
        case Cause::BadInfo:
            return FailureKind::Other;
        case Cause::Transfer:
            break;
    }
    switch (f.http) {
        case engine::HttpFailure::Status:
            // A 404 counts as NotOnHost, since asking again soon is unlikely to help; a 503 is the
            // host's own trouble and gives Other, whose message invites another try.
            return f.status >= 400 && f.status < 500 ? FailureKind::NotOnHost : FailureKind::Other;
        case engine::HttpFailure::Transfer:
            return FailureKind::NoConnection;
        case engine::HttpFailure::LocalFile:
            return SaysDiskFull(f.detail) ? FailureKind::NoSpace : FailureKind::Other;
        case engine::HttpFailure::NoSpace:
            return FailureKind::NoSpace;
        case engine::HttpFailure::Released:
        case engine::HttpFailure::Refused:
        case engine::HttpFailure::Inconsistent:
        case engine::HttpFailure::None:
            break;
    }
    return FailureKind::Other;
}

// The bold tags are part of the text, so whatever shows it has to understand them. Other leaves
// the switch and gets the general message at the end.
std::string FailureMessage(FailureKind kind) {
    switch (kind) {
        case FailureKind::Stopped:
            return "<b>단원 받기가 멈췄어요.</b> 단원을 누르면 다시 받아요.";
        case FailureKind::NoConnection:
            return "<b>인터넷에 연결할 수 없어요.</b> 연결을 확인하고 단원을 다시 눌러 주세요.";
        case FailureKind::NotOnHost:
            return "<b>이 단원의 파일을 찾을 수 없어요.</b> 나중에 다시 해 보거나 어른에게 알려 "
                   "주세요.";
        case FailureKind::NoSpace:
            return "<b>기기에 저장 공간이 모자라요.</b> 공간을 비운 뒤 단원을 다시 눌러 주세요.";
        case FailureKind::Other:
            break;
    }
    return "<b>단원을 받지 못했어요.</b> 단원을 누르면 다시 받아요.";
}

}  // namespace app::download
