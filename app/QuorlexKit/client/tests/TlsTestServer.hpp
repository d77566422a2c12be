// A local HTTPS server for the remote-transport tests: a certificate for localhost made at
// start with OpenSSL (and trusted by this process's default TLS settings), one scripted
// response per request, and a record of every request it was sent.
#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorlex::client::testing {

// Both halves as Qt types, parsed from PEM text, so they outlive the OpenSSL objects they were
// made from.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

// BIO_get_mem_data returns the length and points data into the BIO's own buffer, so the text is
// copied here and the BIO must still be alive.
inline std::string pem(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// A self-signed certificate for localhost and 127.0.0.1, valid for a day.
inline TestCertificate makeTestCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which the extensions added below
    // require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starts a minute in the past, so a small clock difference cannot make the certificate "not
    // yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    // This pointer belongs to the certificate: adding the entry edits the subject in place, and
    // name must not be freed.
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    // Clients check the host against the alternative names, so the address that url() uses has to
    // be listed as an IP entry. CA:TRUE lets the certificate serve as its own trust anchor.
    for (auto [id, value] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                             std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
        // X509_add_ext stores a copy, so the extension is freed in each round; -1 appends it at
        // the end.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because the signature covers every field set above; a later change would
    // invalidate it.
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
    BIO* certText = BIO_new(BIO_s_mem());
    BIO* keyText = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certText, cert);
    PEM_write_bio_PrivateKey(keyText, key, nullptr, nullptr, 0, nullptr, nullptr);
    TestCertificate out{QSslCertificate(QByteArray::fromStdString(pem(certText))),
                        QSslKey(QByteArray::fromStdString(pem(keyText)), QSsl::Ec)};
    BIO_free(certText);
    BIO_free(keyText);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

// The static is initialised once per process, so the default TLS configuration gains one extra CA
// however many servers are built. Only connections that take the default configuration after the
// first call trust the certificate.
inline const TestCertificate& trustedTestCertificate() {
    static const TestCertificate made = [] {
        TestCertificate c = makeTestCertificate();
        auto settings = QSslConfiguration::defaultConfiguration();
        settings.addCaCertificate(c.certificate);
        QSslConfiguration::setDefaultConfiguration(settings);
        return c;
    }();
    return made;
}

// Whether a thread of this process carries the name.
inline bool threadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open; getline then fails and the entry is
        // passed over.
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // Linux keeps at most 15 characters of a thread name, so a longer name never matches;
        // "QNetworkAccessM" is exactly 15.
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

// The HTTP client's worker thread frees its TLS state only as it ends, after its manager has
// stopped waiting for it; a test process that exits first reports that state leaked.
inline void waitForHttpWorkerToEnd() {
    // Gives up quietly after ten seconds, so a worker that stays alive delays the test but does
    // not fail it here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadNamed("QNetworkAccessM") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

struct HttpRequest {
    std::string method;
    std::string path;
    // A header sent twice keeps its last value.
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string body{};
    std::map<std::string, std::string> headers{};
    bool silent = false;  // never answers
};

// Runs on the event loop of the thread that owns it: accept() gathers bytes per connection,
// complete() parses them once the whole request is there, the request is recorded, and answer()
// writes the current response_. That response is not used up; it serves every request until
// respond() replaces it.
class TlsTestServer {
  public:
    TlsTestServer() {
        // Must run before the next line, which copies the default configuration that this call
        // extends.
        const auto& made = trustedTestCertificate();
        QSslConfiguration settings = QSslConfiguration::defaultConfiguration();
        settings.setLocalCertificate(made.certificate);
        settings.setPrivateKey(made.key);
        server_.setSslConfiguration(settings);
        QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, [this] { accept(); });
        // Port 0 lets the system pick a free port, which port() then reports.
        if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("cannot listen");
    }

    int port() const { return server_.serverPort(); }
    std::string url(std::string_view path = "") const {
        return "https://127.0.0.1:" + std::to_string(port()) + std::string(path);
    }
    void respond(HttpResponse response) { response_ = std::move(response); }
    // A reference to the live list: a later request may reallocate it and invalidate references to
    // its elements.
    const std::vector<HttpRequest>& requests() const { return requests_; }

  private:
    void accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            // One buffer per connection, owned by the readyRead handler and released with it when
            // the socket is deleted.
            auto buffer = std::make_shared<std::string>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll().toStdString();
                // The request is parsed from the start on each arrival, so one split over several
                // reads yields nothing until its last byte is in.
                if (auto request = complete(*buffer)) {
                    requests_.push_back(*request);
                    answer(*socket);
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    static std::optional<HttpRequest> complete(const std::string& buffer) {
        const auto end = buffer.find("\r\n\r\n");
        if (end == std::string::npos) return std::nullopt;
        HttpRequest request;
        std::size_t line = 0;
        bool first = true;
        // For "GET /a HTTP/1.1" and no headers, end is 15; the first pass moves line to 17 and the
        // loop stops.
        while (line < end) {
            const auto next = buffer.find("\r\n", line);
            const std::string text = buffer.substr(line, next - line);
            line = next + 2;
            if (first) {
                request.method = text.substr(0, text.find(' '));
                // Takes what lies between the first and last space: in "POST /a HTTP/1.1" these
                // are at 4 and 7, giving two characters from 5, "/a".
                request.path =
                    text.substr(text.find(' ') + 1, text.rfind(' ') - text.find(' ') - 1);
                first = false;
                continue;
            }
            std::string name = text.substr(0, text.find(':'));
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Expects "Name: value" and skips the colon with the one space after it.
            request.headers[name] = text.substr(text.find(':') + 2);
        }
        const auto length = request.headers.count("content-length")
                                ? std::stoul(request.headers["content-length"])
                                : 0;
        // The 4 is the blank-line separator: with end at 40 and a length of 10, 54 bytes are
        // needed.
        if (buffer.size() < end + 4 + length) return std::nullopt;
        request.body = buffer.substr(end + 4, length);
        return request;
    }

    void answer(QTcpSocket& socket) {
        // The request is already recorded by now, and the connection stays open, so the client is
        // left waiting.
        if (response_.silent) return;
        std::string head = "HTTP/1.1 " + std::to_string(response_.status) + " Whatever\r\n";
        head += "Content-Length: " + std::to_string(response_.body.size()) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto& [name, value] : response_.headers) head += name + ": " + value + "\r\n";
        socket.write(QByteArray::fromStdString(head + "\r\n" + response_.body));
        // Qt sends the bytes still queued before it closes; the disconnected signal then deletes
        // the socket.
        socket.disconnectFromHost();
    }

    QSslServer server_;
    HttpResponse response_;
    std::vector<HttpRequest> requests_;
};

}  // namespace quorlex::client::testing
