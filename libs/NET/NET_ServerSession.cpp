/*
 * Exchanges an XML document for an XML answer with one server. Post serialises the document,
 * form-encodes it, hands it to the installed runner and parses the text that comes back against
 * the caller's schemas. The runner is process-wide state behind a mutex and is a direct transfer
 * on the calling thread unless another is installed. A debug copy of both texts can be written
 * between the transfer and the parsing, and its failures are swallowed.
 */
#include "NET_ServerSession.h"

#include "NET_Exceptions.h"
#include "NET_HttpFile.h"
#include "NET_Settings.h"
#include "NET_Utilities.h"
#include "impl/NET_Curl.h"

#include "GLO_String.h"
#include "THR_CancelRequested.h"
#include "WIN_DebugServer.h"
#include "WIN_Utilities.h"
#include "XML_Document.h"
#include "XML_Exception.h"
#include "XML_IStream.h"
#include "XML_OStream.h"
#include "XML_Wildcard.h"
#include "WIN_HostPath.h"

#include <map>
#include <mutex>

namespace net {

namespace {

// A direct run has no dialog to cancel from, so Transfer gets a cancel request that is never
// raised.
class NeverCancel_t : public thr::CancelRequested_t {
public:
    glo::AutoPtr_t<thr::CancelRequested_t> Clone() const override {
        return glo::AutoPtr_t<thr::CancelRequested_t>(new NeverCancel_t);
    }
    bool IsCancelRequested() const override { return false; }
};

bool RunDirectly(const ServerSession_t& session, const std::string& objectPath, const std::string& body,
                 const std::wstring& /*title*/, std::string& answer) {
    TextHttpFile_t file(session);
    std::map<std::string, std::string> answers;
    Progress_t progress(0, Phase_t::Initialising);
    file.Transfer(false, Verb_t::Post, {objectPath}, {body}, answers, NeverCancel_t(), progress);
    // Transfer files each answer under its object path; indexing the map yields an empty text if
    // there is none.
    answer = answers[objectPath];
    return true;
}

std::mutex g_runnerLock;
TextTransferRunner_t g_runner = &RunDirectly;

// Hands out a copy, so the lock is not held while an exchange runs and a runner replaced meanwhile
// stays whole until its call ends.
TextTransferRunner_t GetRunner() {
    const std::lock_guard<std::mutex> guard(g_runnerLock);
    return g_runner;
}

bool ShowDebug() {
    try {
        const auto& value = win::GetDebugSettings().showDebug;
        return value.IsSet() && value.GetValue();
    } catch (...) {
        return false;  // an unreadable switch leaves the copy off
    }
}

// The exchange as it went, for a developer: the request unencoded, then the
// answer. The channel lies in the program's private temporary folder (0600)
// and never sees proxy credentials.
void WriteDebugCopy(const std::string& request, const std::string& answer) {
    try {
        win::DebugServer_t debug(L"XMLDebug.txt", ShowDebug());
        if (debug.IsEnabled()) {
            debug.WriteText(request + "\n");
            debug.WriteText(answer + "\n");
        }
    } catch (...) {
        // The copy never stands in the exchange's way.
    }
}

}  // namespace

void SetTextTransferRunner(TextTransferRunner_t runner) {
    const std::lock_guard<std::mutex> guard(g_runnerLock);
    // Calling an empty function would throw std::bad_function_call in Post, so an empty one
    // selects the direct run instead.
    g_runner = runner ? std::move(runner) : TextTransferRunner_t(&RunDirectly);
}

ServerSession_t::ServerSession_t(std::uint32_t accessType)
    : ServerSession_t(win::ApplicationInfo_t::Get().GetProductName(), win::ApplicationInfo_t::Get().GetVersionText(),
                      net::GetServerName(), net::GetServerPort(), net::GetTestUrl(), accessType, false,
                      glo::Optional_t<unsigned long>(), glo::Optional_t<unsigned long>()) {
    // Only this constructor sets a trust file; a session built from given values keeps it empty
    // until SetCaFile is called.
    m_caFile = win::HostPath(net::GetCaFile()).string();
}

ServerSession_t::ServerSession_t(const std::wstring& agentName, const std::wstring& versionText,
                                 const std::wstring& server, std::uint16_t port, const std::wstring& testUrl,
                                 std::uint32_t /*accessType*/, bool /*statusCallback*/,
                                 const glo::Optional_t<unsigned long>& /*receiveTimeout*/,
                                 const glo::Optional_t<unsigned long>& /*retryCount*/)
    : m_agentName(agentName), m_versionText(versionText), m_server(server), m_port(port), m_testUrl(testUrl) {
    impl::CurlGlobal();
}

std::string ServerSession_t::MakeUrl(const std::string& objectPath) const {
    return impl::MakeUrl(glo::WideToNarrow(m_server, glo::Utf8CodePage), m_port, objectPath);
}

void ServerSession_t::Post(const std::wstring& objectPath, const xml::Wildcard_t& document,
                           const xml::SchemaMap_t& schemas, xml::Document_t& result,
                           const glo::Optional_t<std::wstring>& title) {
    xml::OStringStream_t out;
    document.Write(out);
    const std::string request = out.GetText();
    const std::string body = "req=" + EncodeFormValue(request);
    const std::string resource = glo::WideToNarrow(objectPath, glo::Utf8CodePage);

    std::string answer;
    const std::wstring shownTitle = title.IsSet() ? title.Get() : std::wstring();
    if (!GetRunner()(*this, resource, body, shownTitle, answer)) {
        throw HttpCommError_t(__FILE__, __LINE__, objectPath, 0);
    }
    // Written before the parsing, so that an answer that cannot be read is in the copy too.
    WriteDebugCopy(request, answer);

    try {
        result.Read(xml::IStringStream_t(answer, schemas));
    } catch (const xml::Exception_t&) {
        // The text is looked at only after the parsing failed. An answer such as "400 Bad Request"
        // matches, while an empty one or "40" compares unequal without an error and counts as an
        // invalid response.
        if (answer.compare(0, 3, "400") == 0) {
            throw InvalidRequest_t(__FILE__, __LINE__, body);
        }
        throw InvalidResponse_t(__FILE__, __LINE__, body, EncodeFormValue(answer));
    }
}

}  // namespace net
