/*
 * Checks the pages that QVHTTPERRORHANDLER builds from an error, by calling it directly and
 * without a server. Sample gives the usual error, and PageOf renders it with both flags off, so
 * that the page comes back as the result. The later tests let the handler log and break, and catch
 * the page with Recover.
 */
#include "quorvel/server/error_page.hpp"

#include "quorvel/foundation/error_log.hpp"
#include "quorvel/foundation/version.hpp"

#include "server/fixture.hpp"

namespace quorvel::test {
namespace {

Error Sample() {
  Error error = BaseError("<x>", "EVAL");
  error.subCode = 1003;
  return error;
}

std::string PageOf(const Error& error, int format) {
  return QVHTTPERRORHANDLER(error, {}, false, format, false);
}

// Carries the id of the calling thread, so it has to be built on the thread that renders the page.
std::string ThreadLine() { return "ThreadID(" + std::to_string(ThreadID()) + ") call stack:"; }

TEST(ErrorPage, HasThreeFormats) {
  const std::string heading = ProductIdentifier() + " Server Error:";
  EXPECT_THAT(PageOf(Sample(), ErrorFormat::PlainText),
              StartsWith(heading + "\r\nERROR BASE/1003\r\n&lt;x&gt;: EVAL\r\n" + ThreadLine() + "\r\n"));

  const std::string html = PageOf(Sample(), ErrorFormat::HTML);
  EXPECT_THAT(html, StartsWith("<html><body><code><b>" + heading +
                               "</b><p>ERROR BASE/1003<br>&lt;x&gt;: EVAL<br>" + ThreadLine() + "<ul><li>"));
  EXPECT_THAT(html, EndsWith(")</ul></code></body></html>"));

  const std::string fault = PageOf(Sample(), ErrorFormat::SOAPFault);
  // The fault string is the description, escaped once. The message below is the text page, which
  // is escaped already, so its ampersands are escaped a second time.
  EXPECT_THAT(fault, HasSubstr("<faultstring>&lt;x&gt;</faultstring>"));
  EXPECT_THAT(fault, HasSubstr("<errorcode>BASE/1003</errorcode>"));
  // The message keeps its line ends: a reader would make a raw carriage return a line feed.
  EXPECT_THAT(fault, HasSubstr("&#13;\n&amp;lt;x&amp;gt;: EVAL&#13;\n"));
  EXPECT_FALSE(FExists(ErrorLogFile()));
}

TEST(ErrorPage, ShowsWhatAnUnusualErrorHas) {
  Error error;
  error.severity = 1;
  error.cargo = "a&b";
  error.filename = "<file>";
  error.operation = "unused";
  error.osCode = 2;
  // The file name takes the place after the colon, and the operation does not show there. The
  // backslashes in the literal keep two question marks and a slash from being read as a trigraph.
  EXPECT_THAT(PageOf(error, 9),
              HasSubstr("\nWARNING ?\?\?/?\?\?\r\na&amp;b\r\n: &lt;file&gt;\r\n(OS Error: 2)\r\n"));
  EXPECT_THAT(PageOf(error, ErrorFormat::SOAPFault), HasSubstr("<faultstring>Server Error</faultstring>"));
  EXPECT_THAT(PageOf(error, ErrorFormat::SOAPFault), HasSubstr("<errorcode>OS/2</errorcode>"));
}

TEST(ErrorPage, OnlyAnErrorIsLoggedAndBreaks) {
  // A plain string comes back unescaped and unlogged, even with both flags on.
  EXPECT_EQ(QVHTTPERRORHANDLER("<as it is>", {}, true, {}, true), "<as it is>");
  EXPECT_THAT(QVHTTPERRORHANDLER(Array{"<script>"}), HasSubstr("<p>{&lt;script&gt;}<br>"));
  EXPECT_FALSE(FExists(ErrorLogFile()));

  // With the flags left at their defaults the handler logs and breaks. The page is escaped, while
  // the log keeps the raw text.
  const auto page = Recover([] { QVHTTPERRORHANDLER(std::make_shared<Error>(Sample()), "own.log"); });
  EXPECT_THAT(page.value().AsText(), StartsWith("<html>"));
  EXPECT_THAT(ReadFile("own.log"), HasSubstr("<x>: EVAL"));
}

struct Failing {
  // Inlined, this operator would have no frame of its own in the call stack. Its name holds an
  // ampersand, which shows whether the stack is escaped.
  [[gnu::noinline]] Failing& operator&=(int /*unused*/) {
    Raise(Sample());
    return *this;
  }
};

TEST(ErrorPage, TheStackBeginsWhereTheErrorAroseAndIsEscaped) {
  const ErrorBlockScope scope([](const Error& error) { QVHTTPERRORHANDLER(error); });
  const std::string page = Recover([] { Failing() &= 0; }).value().AsText();
  // Cuts out the text between the first and the second list item, so a match deeper in the stack
  // does not count.
  const std::string_view firstLevel = text::Cut(text::Cut(page, "<li>").after, "<li>").before;
  EXPECT_THAT(std::string(firstLevel), HasSubstr("operator&amp;="));
}

}  // namespace
}  // namespace quorvel::test
