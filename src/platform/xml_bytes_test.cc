#include "platform/xml_bytes.h"

#include <gtest/gtest.h>

namespace zefora {
namespace {

TEST(XmlBytesTest, BringsEachEncodingToUtf8) {
  struct Case {
    std::string in;
    bool utf8;         // answer: the parser is to read UTF-8
    std::string out;   // bytes after the call
  };
  const Case cases[] = {
      // Declared windows-1252: converted even where the bytes look like UTF-8.
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xE0</a>", true,
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xC3\xA0</a>"},
      // No declaration, valid UTF-8: left alone.
      {"<a>\xC3\xA0</a>", true, "<a>\xC3\xA0</a>"},
      // No declaration, not UTF-8: taken as the code page.
      {"<a>\xE8</a>", true, "<a>\xC3\xA8</a>"},
      // Declared UTF-8 but written in the code page.
      {"<?xml version='1.0' encoding='UTF-8'?><a>\x80</a>", true,
       "<?xml version='1.0' encoding='UTF-8'?><a>\xE2\x82\xAC</a>"},
      // A UTF-8 mark: left alone.
      {"\xEF\xBB\xBF<a>x</a>", true, "\xEF\xBB\xBF<a>x</a>"},
      // UTF-16 with a mark: for the parser to detect.
      {std::string("\xFF\xFE<\0a\0", 6), false, std::string("\xFF\xFE<\0a\0", 6)},
  };
  for (const Case& c : cases) {
    std::string data = c.in;
    EXPECT_EQ(XmlBytesToUtf8(&data), c.utf8) << c.in;
    EXPECT_EQ(data, c.out) << c.in;
  }
}

TEST(XmlBytesTest, ReadsTheDeclaredEncoding) {
  EXPECT_EQ(DeclaredXmlEncoding("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"), "ISO-8859-1");
  EXPECT_EQ(DeclaredXmlEncoding("<?xml version=\"1.0\"?><a/>"), "");
  EXPECT_EQ(DeclaredXmlEncoding("<a encoding=\"x\"/>"), "");
}

}  // namespace
}  // namespace zefora
