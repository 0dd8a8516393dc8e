// The score page in a real browser: `mindlot scores --html` writes the
// page, headless Chromium renders it at a phone's width (360 px) and a
// desktop's (1280 px), and the test reads the rendered page back through a
// script in a page that frames it (the text of every row, the column headers,
// the colours of the title and of the callers' names, the width the page
// takes) and checks the screenshot of each width. The screenshots are kept
// in the build directory (scorepage-360.png, scorepage-1280.png) to look at.
// Chromium comes from Debian's package, which scripts/deps installs; the
// browser reaches nothing but the file: its proxy is a closed port on
// loopback and its background services are off.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "kit/hosttree.h"
#include "kit/pty.h"

namespace {

bool has(const std::string& s, const std::string& what) {
  return s.find(what) != std::string::npos;
}

std::string chromium() {
  for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// The text between <pre id="probe" hidden> and </pre> in dumped HTML, with
// its character references undone.
std::string probe(const std::string& dom) {
  std::smatch m;
  if (!std::regex_search(dom, m, std::regex("<pre id=\"probe\" hidden=\"\">([\\s\\S]*?)</pre>")))
    return "";
  std::string s = m[1];
  const struct {
    const char* ref;
    const char* ch;
  } kRefs[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& r : kRefs)
    for (size_t at; (at = s.find(r.ref)) != std::string::npos;) s.replace(at, strlen(r.ref), r.ch);
  return s;
}

// The page in a frame of the width under test (headless Chromium keeps
// its own window at least 500 px wide, a frame lays out at any width as a
// phone's screen does), and a script that reads the rendered page through
// the frame once it has loaded, one "name: value" a line.
std::string prober(int width) {
  return R"(<!DOCTYPE html>
<html><body style="margin:0">
<iframe id="page" src="page.html" style="border:0;width:)" +
         std::to_string(width) + R"(px;height:900px"></iframe>
<script>
document.getElementById('page').addEventListener('load', () => {
  const d = document.getElementById('page').contentDocument, w = d.defaultView;
  const colour = e => w.getComputedStyle(e).color;
  const out = [];
  for (const r of d.querySelectorAll('tbody tr'))
    out.push('row: ' + [...r.cells].map(c => c.textContent).join('|'));
  for (const h of d.querySelectorAll('thead th'))
    out.push('head: ' + h.textContent + ' ' + h.getAttribute('scope'));
  for (const h of d.querySelectorAll('tbody th'))
    out.push('name: ' + h.getAttribute('scope') + ' ' + colour(h));
  out.push('title: ' + colour(d.querySelector('h1')) + ' ' + d.querySelector('h1').textContent);
  out.push('champion: ' + d.querySelector('.champion').textContent);
  out.push('page: ' + d.title);
  out.push('bbs: ' + d.querySelector('.bbs').textContent);
  for (const a of d.querySelectorAll('a'))
    out.push('link: ' + a.getAttribute('href') + ' ' + a.textContent);
  out.push('width: ' + d.documentElement.scrollWidth + ' ' + w.innerWidth + ' ' +
           Math.ceil(d.querySelector('table').getBoundingClientRect().right));
  out.push('updated: ' + d.querySelector('footer time').getAttribute('datetime') + ' ' +
           d.querySelector('footer p').textContent);
  const p = document.createElement('pre');
  p.id = 'probe';
  p.hidden = true;
  p.textContent = out.join('\n');
  document.body.appendChild(p);
});
</script>
</body></html>
)";
}

// The width and height in a PNG file's header.
bool pngsize(const std::string& png, uint32_t* w, uint32_t* h) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      png.compare(12, 4, "IHDR") != 0)
    return false;
  auto be = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  *w = be(16);
  *h = be(20);
  return true;
}

TEST(ScorePage, ABrowserRendersTheListAtAPhonesWidthAndADesktops) {
  std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed (scripts/deps installs it)";
  HostTree tree{1};
  tree.write("door/MINDLOT.INI",
             "score_list = 5\nscore_reset = monthly\nbbs_name = The <Lighthouse> & Co\n"
             "bbs_link = telnet://bbs.example.org:2323\n");
  // The longest name there can be, of the widest letters; markup and code
  // page 437 letters in names.
  tree.write("door/SCORES.DAT",
             "month 2024-03\r\n"
             "honour 99 2024-02-10 09:05 1 Feb <Best> & Co\r\n"
             "score 120 2024-03-02 11:00 3 High Caller\r\n"
             "score 5 2024-03-01 10:00 2 J\x81rgen \x84lter\r\n"
             "score -14 2024-03-01 10:05 12 WWWWWWWWWWWWWWWWWWWWWWWWW\r\n");
  std::string out, err;
  ASSERT_EQ(
      runpiped({MINDLOT_BIN, "scores", "--html", "--out", "page.html"}, tree.doordir(), &out, &err),
      0)
      << out << err;
  std::string page = tree.read("door/page.html");
  // One file: nothing to fetch, nothing to run; the one place a visitor
  // may go from it is the board.
  for (const char* outside : {"<script", "src=", "url(", "@import", "http:", "https:"})
    EXPECT_FALSE(has(page, outside)) << outside;
  std::string links = page;
  for (size_t at; (at = links.find("href=\"telnet://bbs.example.org:2323\"")) != std::string::npos;)
    links.erase(at, 5);
  EXPECT_FALSE(has(links, "href=")) << page;

  std::string profile = tree.path("profile");
  std::vector<std::string> flags = {browser,
                                    "--headless",
                                    "--no-sandbox",
                                    "--disable-gpu",
                                    "--hide-scrollbars",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--proxy-server=127.0.0.1:9",
                                    "--user-data-dir=" + profile};
  for (int width : {360, 1280}) {
    SCOPED_TRACE(width);
    std::vector<std::string> args = flags;
    args.push_back("--window-size=" + std::to_string(width) + ",900");
    tree.write("door/probe.html", prober(width));
    std::vector<std::string> dump = flags;
    // The frame's page is another file: the prober may read it.
    dump.insert(dump.end(), {"--allow-file-access-from-files", "--window-size=1300,1000",
                             "--virtual-time-budget=5000", "--dump-dom",
                             "file://" + tree.path("door/probe.html")});
    ASSERT_EQ(runpiped(dump, tree.root, &out, &err), 0) << err;
    std::string seen = probe(out);
    ASSERT_FALSE(seen.empty()) << out;
    size_t at = seen.find("width: ");
    EXPECT_EQ(seen.substr(0, at),
              // No node: a visitor of the page has no use for it.
              "row: 1|High Caller|120|2024-03-02\n"
              "row: 2|J\xC3\xBCrgen \xC3\xA4lter|5|2024-03-01\n"
              "row: 3|WWWWWWWWWWWWWWWWWWWWWWWWW|-14|2024-03-01\n"
              "head: No. col\nhead: Name col\nhead: Score col\nhead: Date col\n"
              // The names bright white, the title bright magenta: the door's
              // colours for the table.
              "name: row rgb(255, 255, 255)\nname: row rgb(255, 255, 255)\n"
              "name: row rgb(255, 255, 255)\n"
              "title: rgb(255, 85, 255) Best games of March 2024\n"
              "champion: Champion of February 2024 : Feb <Best> & Co with 99\n"
              // The BBS's name above the list and in the window's title,
              // each a way back to the board.
              "page: The <Lighthouse> & Co: Best games of March 2024\n"
              "bbs: The <Lighthouse> & Co\n"
              "link: telnet://bbs.example.org:2323 The <Lighthouse> & Co\n"
              "link: telnet://bbs.example.org:2323 Call The <Lighthouse> & Co\n");
    // When the page was written, where a visitor reads it.
    EXPECT_TRUE(std::regex_search(
        seen, std::regex("updated: ([0-9]{4}-[0-9]{2}-[0-9]{2})T([0-9]{2}:[0-9]{2}) "
                         "Updated \\1 \\2")))
        << seen;
    // The table fits the window: nothing to scroll sideways.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(seen, m, std::regex("width: ([0-9]+) ([0-9]+) ([0-9]+)")));
    EXPECT_EQ(std::stoi(m[2]), width);
    EXPECT_LE(std::stoi(m[1]), width);
    EXPECT_LE(std::stoi(m[3]), width);

    std::string shot =
        std::string(MINDLOT_BUILD_DIR) + "/scorepage-" + std::to_string(width) + ".png";
    std::filesystem::remove(shot);
    std::vector<std::string> take = args;
    take.push_back("--screenshot=" + shot);
    take.push_back("file://" + tree.path("door/page.html"));
    ASSERT_EQ(runpiped(take, tree.root, &out, &err), 0) << err;
    FILE* f = fopen(shot.c_str(), "rb");
    ASSERT_NE(f, nullptr) << err;
    std::string png;
    char b[65536];
    for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) png.append(b, n);
    fclose(f);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(pngsize(png, &w, &h));
    EXPECT_EQ(w, static_cast<uint32_t>(width));
    EXPECT_EQ(h, 900u);
  }
}

}  // namespace
