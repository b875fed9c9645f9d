// The keychain stand-in: credentials per protection space, kept across a restart in an
// owner-only file, session ones in memory only, a damaged file set aside.
#include "platform/net/url_credential_storage.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace net;

namespace {

// Builds the protection space the test keys on; the same host, port and protocol with another
// realm, as in server("other"), is a separate space with its own credential.
URLProtectionSpace server(std::string realm = "r")
{
    URLProtectionSpace space;
    space.host = "www.a.test";
    space.port = 443;
    space.protocol = "https";
    space.realm = std::move(realm);
    return space;
}

TEST(URLCredentialStorageTest, OneCredentialPerSpaceKeptInAnOwnerOnlyFile)
{
    // Created before the shared storage is first used here; the first check expects no credential
    // yet for server().
    diru::testing::TemporarySandbox sandbox;
    auto& storage = URLCredentialStorage::sharedCredentialStorage();
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(server()));
    storage.setDefaultCredential({ "ann", "one" }, server());
    // A second credential for the same space replaces the first, so the lookup below yields bob,
    // not ann.
    storage.setDefaultCredential({ "bob", "two" }, server());
    storage.setDefaultCredential({ "cid", "three", URLCredential::Persistence::ForSession }, server("other"));
    // Differs from server() only by an empty protocol and a proxy type, and still keeps a
    // credential of its own.
    auto proxy = server();
    proxy.protocol.clear();
    proxy.proxyType = "HTTP";
    storage.setDefaultCredential({ "pat", "four" }, proxy);

    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(server())->user, "bob");
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(server("other"))->password, "three");
    EXPECT_EQ(storage.defaultCredentialForProtectionSpace(proxy)->user, "pat");
    struct stat info {};
    ASSERT_EQ(::stat(URLCredentialStorage::storagePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Cuts the path at its last slash to get the enclosing folder, whose mode is checked next.
    const std::string folder = URLCredentialStorage::storagePath().substr(0, URLCredentialStorage::storagePath().rfind('/'));
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "nobody else lists the folder either";
    std::ifstream file(URLCredentialStorage::storagePath());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The session credential's password must not appear in the file.
    EXPECT_EQ(text.find("three"), std::string::npos);

    // A credential that does not match the stored one leaves the default in place.
    storage.removeCredential({ "someone", "else" }, server());
    EXPECT_TRUE(storage.defaultCredentialForProtectionSpace(server()));
    storage.removeCredential({ "bob", "two" }, server());
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(server()));
    storage.removeCredential({ "cid", "three" }, server("other"));
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(server("other")));

    // Unparsable file contents make the next lookup find nothing and leave the old file under the
    // ".damaged" suffix.
    std::ofstream(URLCredentialStorage::storagePath()) << "not a property list";
    EXPECT_FALSE(storage.defaultCredentialForProtectionSpace(proxy));
    std::ifstream aside(URLCredentialStorage::storagePath() + ".damaged");
    EXPECT_TRUE(aside.good());
}

} // namespace
