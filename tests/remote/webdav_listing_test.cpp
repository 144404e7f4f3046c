// The PROPFIND listing as servers write it: any namespace prefix, full URLs or paths as hrefs,
// percent-encoded names, failed propstats; and bodies that are no listing at all.

#include "remote/webdav_listing.h"

#include <gtest/gtest.h>

#include "remote/webdav_client.h"
#include "tests/support/test_runtime.h"

namespace ql {
namespace {

// The five responses mix a prefix with a default namespace and full URLs with bare paths, and all
// must come out in the same form.
TEST(WebDavListing, ReadsEntriesWhateverThePrefix) {
    // Apache writes "D:" with lp1 for the live properties; others use a default namespace.
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<D:multistatus xmlns:D="DAV:" xmlns:ns1="http://apache.org/dav/props/">
<D:response><D:href>/dav/qingluan/</D:href>
<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>
<D:getetag>"1000-abc"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
</D:response>
<D:response><D:href>http://127.0.0.1:8080/dav/qingluan/qingluan-backup-2026-03-15.zip.qlenc</D:href>
<D:propstat><D:prop><D:resourcetype/><D:getcontentlength>12345</D:getcontentlength>
<D:getetag>"3039-5f"</D:getetag><D:getlastmodified>Sun, 15 Mar 2026 04:00:00 GMT</D:getlastmodified>
</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
<D:propstat><D:prop><D:getcontenttype/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
</D:response>
<response xmlns="DAV:"><href>/dav/qingluan/%E5%A4%87%E4%BB%BD%201.zip</href>
<propstat><prop><getcontentlength>7</getcontentlength></prop><status>HTTP/1.1 200 OK</status></propstat></response>
<D:response><D:href>/dav/qingluan/sub/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>
<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>
<D:response><D:href>/dav/qingluan/gone.zip</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>
</D:multistatus>)";
    const auto entries = parse_propfind(xml, "/dav/qingluan/");
    ASSERT_TRUE(entries);
    // Five responses but four entries: gone.zip has a 404 for the response as a whole and is left
    // out.
    ASSERT_EQ(entries->size(), 4u);
    // The href equals the base path given to parse_propfind, so nothing is left for a name. The
    // empty name is how the listed folder itself can be told from its contents.
    const DavEntry& self = (*entries)[0];
    EXPECT_EQ(self.name, "");
    EXPECT_TRUE(self.is_dir);
    // The server sent a full URL here, and `href` keeps only its path. The second propstat, a 404
    // for the content type, must not disturb the values read from the first.
    const DavEntry& file = (*entries)[1];
    EXPECT_EQ(file.name, "qingluan-backup-2026-03-15.zip.qlenc");
    EXPECT_EQ(file.href, "/dav/qingluan/qingluan-backup-2026-03-15.zip.qlenc");
    EXPECT_FALSE(file.is_dir);
    EXPECT_EQ(file.size, 12345u);
    // The quotes belong to the ETag and are kept.
    EXPECT_EQ(file.etag, "\"3039-5f\"");
    EXPECT_EQ(file.last_modified, "Sun, 15 Mar 2026 04:00:00 GMT");
    // The name is percent-decoded to UTF-8, with %20 as a space. This entry uses the default
    // namespace and has no resourcetype at all.
    EXPECT_EQ((*entries)[2].name, "备份 1.zip");
    EXPECT_EQ((*entries)[2].size, 7u);
    // The slash that ends a folder's href is not part of its name.
    EXPECT_EQ((*entries)[3].name, "sub");
    EXPECT_TRUE((*entries)[3].is_dir);
}

// These must give no value, as opposed to an empty list, so that a web page or a truncated answer
// is not taken for an empty folder. The bodies cover a wrong namespace, a document cut short, a
// DOCTYPE with an entity, and plain garbage.
TEST(WebDavListing, BodiesThatAreNoListingGiveNothing) {
    const std::vector<std::string> bodies = {
        "",
        "<html><body>It works!</body></html>",
        R"(<multistatus><response><href>/a</href></response></multistatus>)",  // not in DAV:
        R"(<D:multistatus xmlns:D="DAV:"><D:response>)",                       // cut off
        R"(<?xml version="1.0"?><!DOCTYPE lol [<!ENTITY a "aaaaaaaaaa">]>
           <D:multistatus xmlns:D="DAV:"><D:response><D:href>&a;</D:href></D:response></D:multistatus>)",
        std::string(100, '<'),
    };
    for (const auto& b : bodies) EXPECT_FALSE(parse_propfind(b, "/")) << b;
    // An empty multistatus is a listing with nothing in it.
    const auto empty = parse_propfind(R"(<a:multistatus xmlns:a="DAV:"/>)", "/");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(WebDavListing, PathsAreEncodedAndJoined) {
    // Slashes stay as separators, while the space and each UTF-8 byte of the name are escaped.
    EXPECT_EQ(percent_encode_path("qingluan/备份 1.zip"), "qingluan/%E5%A4%87%E4%BB%BD%201.zip");
    // Only complete escapes are decoded: "%zz" is not hex and "%4" lacks a digit, so both stay as
    // written.
    EXPECT_EQ(percent_decode("%E5%A4%87%zz%4"), "备%zz%4");
    // Left as they are, these characters would start a query, a fragment or an escape and change
    // the path.
    EXPECT_EQ(percent_encode_path("a?b#c%d"), "a%3Fb%23c%25d");
    // Exactly one slash joins the parts, whichever side brought one. A leading slash is removed,
    // an empty name gives the folder form with a slash at the end, and an empty folder adds
    // nothing.
    EXPECT_EQ(dav_join("qingluan/", "/x.zip"), "qingluan/x.zip");
    EXPECT_EQ(dav_join("/a/b", ""), "a/b/");
    EXPECT_EQ(dav_join("", "x"), "x");
}

TEST(WebDavClient, PlainHttpGoesOnlyToThisMachine) {
    // Basic authentication in the clear is refused before anything is sent, except on loopback.
    test::TestRuntime rt;
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://dav.example.com/dav/", false},   {"HTTP://192.168.1.5:8080/", false},
        {"http://127.0.0.1.example.com/", false}, {"http://127.0.0.1:8080/dav/", true},
        {"http://localhost/dav/", true},          {"https://dav.jianguoyun.com/dav/", true}};
    for (const auto& [url, sent] : cases) {
        WebDavClient client(rt, {url, "u", "secret"});
        std::optional<DavError> error;
        // Calls are compared before and after, so the test sees whether anything was sent and not
        // only which error came back.
        const std::size_t before = rt.net().calls().size();
        client.list("", 0, [&](DavResult r, std::vector<DavEntry>) { error = r.error; });
        // Virtual time moves on so that the callback has run by the time `error` is checked, for
        // refused and sent requests alike.
        rt.advance(31);
        ASSERT_TRUE(error) << url;
        EXPECT_EQ(rt.net().calls().size() > before, sent) << url;
        if (!sent) {
            EXPECT_EQ(*error, DavError::InsecureUrl) << url;
        }
    }
}

}  // namespace
}  // namespace ql
