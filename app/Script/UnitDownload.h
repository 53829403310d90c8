#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Script/DataManager.h"
#include "engine/net/HttpTransferState.h"

namespace app {

class TextFileReader;

// The parts of a unit's download that need no screen, no network and no
// files: what an info file asks for, where each file comes from, and how a
// failure is told.
namespace download {

// What a well-formed info file asks for: the unit's content version, the
// files to fetch, in order, and the SHA-256 of those it gives one for.
struct BundleContents {
    int32_t version = 0;
    std::vector<std::string> files;
    // File name to 64 lower-case hex digits, from the optional section
    // "Sha256" (records "NAME = HEX"), which readers of older files pass by.
    std::map<std::string, std::string> sha256;
};

// Checks a read info file. It is malformed when it has no "VerSion" record,
// a version that is not a whole number, no "Files" section, an empty one, a
// name that is not a plain file name, or a name listed twice, or a digest
// in "Sha256" that is not 64 hex digits; `whyNot` then says which. Digests
// of names that "Files" does not list are passed by.
std::optional<BundleContents> CheckInfoFile(const TextFileReader& info, std::string* whyNot);

// Whether a "Files" name names a file directly inside the unit folder: not
// empty, not "." or "..", no "/", "\" or NUL.
bool IsPlainFileName(std::string_view name);

// One path segment with every byte but the unreserved ones (letters, digits,
// "-", ".", "_", "~") written as %XX, so a name with a space, "#", "?" or
// "%" reaches the host as that name.
std::string EncodePathSegment(std::string_view segment);

// The base of a unit's remote locations: the record's "Url" followed by its
// "Path", as they stand; nothing when the record lacks either.
std::optional<std::string> ContentBase(const BookRecord& record);

// The info file's remote name for a unit number: "AssetBundleInfo_7.txt".
std::string InfoFileName(int unitNumber);
// The remote locations: the base and the encoded name, no separator added.
std::string InfoFileUrl(std::string_view base, int unitNumber);
std::string ContentFileUrl(std::string_view base, std::string_view fileName);

// Why a download ended before its unit was complete.
struct Failure {
    enum class Cause {
        NoRecord,   // the unit list gives no location for the unit
        BadInfo,    // the info file is malformed
        Transfer,   // an HTTP request failed (see `http`)
        LocalFile,  // a file could not be written into the unit folder
        Store,      // the unit's state could not be saved
        Stopped,    // the user stopped it
        NoSpace,    // the device has too little free space for a file
    };
    Cause cause = Cause::Transfer;
    int unit = 0;
    // The file the download stopped at: its name, its place (from 1) and how
    // many there are; the info file has place 0. Empty before any file.
    std::string file;
    size_t place = 0;
    size_t count = 0;
    // The HTTP request's failure kind and status, for Transfer.
    engine::HttpFailure http = engine::HttpFailure::None;
    long status = 0;
    // The error text of the step that failed.
    std::string detail;
};

// The cause of a failed request: its own kind for a full disk and for a
// file that could not be written, a failed transfer for the others.
Failure::Cause CauseOfRequestFailure(engine::HttpFailure failure);

// The failure in one line: which unit and file, and why, in words that tell
// an HTTP status from a network fault and from a full disk.
std::string Describe(const Failure& failure);

// What a failure means to the person holding the device.
enum class FailureKind {
    Stopped,       // the user stopped it
    NoConnection,  // the network or the host could not be reached
    NotOnHost,     // the host has not got the unit's files (4xx, no location)
    NoSpace,       // too little space on the device
    Other,
};
FailureKind KindOf(const Failure& failure);
// The overlay's message for it, in a child's and a parent's words.
std::string FailureMessage(FailureKind kind);

}  // namespace download
}  // namespace app
