#pragma once
// A session with one HTTPS server: its address, the program's agent name and
// version, and the exchange of an XML document for an XML answer.

#include "GLO_NonCopyable.h"
#include "GLO_Optional.h"
#include "XML_SchemaMap.h"

#include <cstdint>
#include <functional>
#include <string>

namespace xml {
class Document_t;
class Wildcard_t;
}  // namespace xml

namespace net {

class ServerSession_t : public glo::NonCopyable_t {
public:
    // The configured update server (NET_Settings.h). The access type stands
    // for the system's Internet settings: the proxy environment variables.
    explicit ServerSession_t(std::uint32_t accessType);
    // Every value given. The access type, status callback, receive time-out
    // and connection retry count have no use here (the transfer library takes
    // the proxy from the environment, and every request gives up after 60 s
    // without a byte); both callers leave the last three off.
    ServerSession_t(const std::wstring& agentName, const std::wstring& versionText, const std::wstring& server,
                    std::uint16_t port, const std::wstring& testUrl, std::uint32_t accessType, bool statusCallback,
                    const glo::Optional_t<unsigned long>& receiveTimeout,
                    const glo::Optional_t<unsigned long>& retryCount);

    // Sends the document as "req=" + its form-encoded text and reads the
    // answer, validated against the schema map, into the result. A transfer
    // that ends without an answer is net::HttpCommError_t; an answer that is
    // no valid document is net::InvalidRequest_t when it begins with "400",
    // else net::InvalidResponse_t.
    void Post(const std::wstring& objectPath, const xml::Wildcard_t& document, const xml::SchemaMap_t& schemas,
              xml::Document_t& result, const glo::Optional_t<std::wstring>& title = glo::Optional_t<std::wstring>());

    // "https://server:port/" + object path.
    std::string MakeUrl(const std::string& objectPath) const;
    const std::wstring& GetAgentName() const { return m_agentName; }
    const std::wstring& GetVersionText() const { return m_versionText; }
    const std::wstring& GetServer() const { return m_server; }
    std::uint16_t GetPort() const { return m_port; }
    const std::wstring& GetTestUrl() const { return m_testUrl; }
    bool IsSecurePort() const { return m_port == 443; }
    // The trust anchor for the server's certificate; empty: the system's.
    const std::string& GetCaFile() const { return m_caFile; }
    void SetCaFile(const std::string& path) { m_caFile = path; }

private:
    std::wstring m_agentName;
    std::wstring m_versionText;
    std::wstring m_server;
    std::uint16_t m_port;
    std::wstring m_testUrl;
    std::string m_caFile;
};

// How Post runs its text exchange: the transfer dialog in the application
// (it tells the user what went wrong and answers false), the exchange itself
// on the calling thread otherwise (its exceptions pass to Post's caller).
// The runner stores the answer text and answers whether it has one.
using TextTransferRunner_t = std::function<bool(const ServerSession_t& session, const std::string& objectPath,
                                                const std::string& body, const std::wstring& title,
                                                std::string& answer)>;
void SetTextTransferRunner(TextTransferRunner_t runner);

}  // namespace net
