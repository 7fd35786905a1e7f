// sivo-test-gateway: a stateful stand-in for the Sivo gateway, on loopback only.
//
//   sivo-test-gateway [--tls DIR] [--port N] [--initial-balance MICROYUAN] [--describe-audio]
//   (--help describes them; a bad value is refused by name, status 2)
//
// Prints the port it listens on as the first line of standard output, then serves
// until it is killed (it also ends when its parent dies). With --tls it makes a
// throw-away certificate authority and a server certificate for 127.0.0.1 and
// localhost, writes the authority to DIR/ca.pem and speaks https.
//
// The gateway protocol: POST v1/auth/code, v1/auth/login, v1/auth/logout; GET v1/me;
// POST v1/chat/completions (text models answer with a scripted reply, else the
// user's own text; the speech models stream "data:" events ending in [DONE]);
// the meeting jobs under v1/meeting-jobs (create, upload-url, commit, status,
// result, retry, ack) and the pre-signed PUT /oss/JOB/SOURCE?...&Signature=...
// that checks the declared length and SHA-256. With --describe-audio a recognition
// that has no script answers with the received WAV's rate, channels and length. A new account holds the initial
// balance (10 yuan); chat, recognition and a job commit each cost micro-yuan, and
// a balance at or below zero gets 402.
//
// Each protocol section has a source file of its own; TestRoutes.cpp lists the
// test-only routes and the faults.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/prctl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Gateway.h"
#include "tools/options/ToolOptions.h"

namespace {

using namespace sivo::testgateway;

// ---------------------------------------------------------------------------
// The throw-away certificate authority of the https mode

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension) return false;
    bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    CertPtr cert(X509_new(), &X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return CertPtr(nullptr, &X509_free);
    return cert;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    std::string tlsFolder;
    std::int64_t port = 0;
    std::int64_t initialBalance = 10000000;
    // A billion yuan either way; a negative balance owes.
    constexpr std::int64_t kBalanceLimit = 1'000'000'000'000'000;
    bool describeAudio = false;
    sivo::tools::ToolOptions options(
        "sivo-test-gateway", "",
        "A stateful stand-in for the Sivo gateway on 127.0.0.1. Prints the port it listens on as the first line "
        "of standard output, then serves until it is killed (or its parent ends).",
        "Point SIVO_GATEWAY_BASE at http://127.0.0.1:PORT/ (https with --tls, and SIVO_GATEWAY_CA_FILE at "
        "DIR/ca.pem). Routes under /test/ script replies, set balances and inject faults.");
    options.text("tls", 0, "DIR", "speak https with a throw-away authority written to DIR/ca.pem", tlsFolder)
        .integer("port", 'p', "N", "listen on port N (default 0: any free port)", port, 0, 65535)
        .integer("initial-balance", 0, "MICROYUAN", "balance of a new account (default 10000000, 10 yuan)",
                 initialBalance, -kBalanceLimit, kBalanceLimit)
        .flag("describe-audio", 0, "recognition without a script tells the received WAV's rate, channels and length",
              describeAudio);
    if (auto status = options.parse(argc, argv)) return *status;
    if (!options.arguments().empty()) return options.refuse("takes no arguments, only options");

    std::unique_ptr<httplib::Server> server;
    if (!tlsFolder.empty()) {
        KeyPtr caKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        KeyPtr serverKey(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        if (!caKey || !serverKey) {
            std::fprintf(stderr, "sivo-test-gateway: cannot make keys\n");
            return 1;
        }
        auto ca = makeCertificate(caKey.get(), "Sivo Test Gateway CA", nullptr, caKey.get(), 1);
        auto leaf =
            ca ? makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2) : CertPtr(nullptr, &X509_free);
        if (!leaf) {
            std::fprintf(stderr, "sivo-test-gateway: cannot make the test certificate\n");
            return 1;
        }
        const std::string caPath = tlsFolder + "/ca.pem";
        std::FILE* out = std::fopen(caPath.c_str(), "w");
        if (!out) {
            std::fprintf(stderr, "sivo-test-gateway: --tls: cannot write %s: %s\n", caPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        const bool written = PEM_write_X509(out, ca.get()) == 1;
        const int writeError = std::ferror(out) ? errno : 0;
        if (std::fclose(out) != 0 || !written) {
            std::fprintf(stderr, "sivo-test-gateway: --tls: cannot write %s: %s\n", caPath.c_str(),
                         std::strerror(writeError ? writeError
                                       : errno    ? errno
                                                  : EIO));
            return 1;
        }
        server = std::make_unique<httplib::SSLServer>(leaf.get(), serverKey.get());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    if (!server->is_valid()) {
        std::fprintf(stderr, "sivo-test-gateway: server setup failed\n");
        return 1;
    }
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };

    Gateway gateway(initialBalance);
    gateway.setDescribeAudio(describeAudio);
    gateway.install(*server);
    if (port == 0) {
        port = server->bind_to_any_port("127.0.0.1");
        if (port <= 0) {
            std::fprintf(stderr, "sivo-test-gateway: cannot listen on 127.0.0.1\n");
            return 1;
        }
    } else if (!server->bind_to_port("127.0.0.1", static_cast<int>(port))) {
        std::fprintf(stderr, "sivo-test-gateway: --port: cannot listen on 127.0.0.1:%lld\n",
                     static_cast<long long>(port));
        return 1;
    }
    gateway.setPublicBase((tlsFolder.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port));
    std::printf("%lld\n", static_cast<long long>(port));
    std::fflush(stdout);
    bool ok = server->listen_after_bind();
    gStopping = true;
    return ok ? 0 : 1;
}
