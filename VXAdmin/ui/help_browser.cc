#include "VXAdmin/ui/help_browser.h"

#include <QStringDecoder>
#include <QTextDocument>

#include "platform/path.h"
#include "platform/strings.h"

namespace vxadmin::ui {
namespace {

// A link as the page wrote it: relative references stay percent-encoded
// (the resolver decodes them once); an its: URL holds a Windows path, whose
// backslashes must stay as written.
std::string LinkText(const QUrl& link) {
  QString text = link.scheme().isEmpty() ? link.toString(QUrl::FullyEncoded) : link.toString(QUrl::FullyDecoded);
  return text.toStdString();
}

}  // namespace

HelpBrowser::HelpBrowser(help::HelpPages* pages, QWidget* parent) : QTextBrowser(parent), pages_(pages) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setAccessibleName("Help page");
  connect(this, &QTextBrowser::anchorClicked, this, &HelpBrowser::FollowLink);
}

bool HelpBrowser::ShowPage(const std::string& page) {
  help::HelpDocument document;
  if (!pages_->ShowHelpPage(page, &document)) return false;
  ShowDocument(document);
  return true;
}

void HelpBrowser::ShowDocument(const help::HelpDocument& document) {
  current_ = document.url;
  ++documents_shown_;
  // Pages name their resources relative to themselves: what was cached
  // for the page before is not this page's.
  this->document()->clear();
  QByteArray bytes(document.html.data(), qsizetype(document.html.size()));
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  setHtml(decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes));
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
  std::string bytes;
  if (!pages_->LoadResource(current_, LinkText(name), &bytes)) return {};
  QByteArray data(bytes.data(), qsizetype(bytes.size()));
  if (type == QTextDocument::StyleSheetResource || type == QTextDocument::HtmlResource)
    return QString::fromUtf8(data);
  return data;
}

void HelpBrowser::FollowLink(const QUrl& link) {
  std::string text = LinkText(link);
  if (!text.empty() && text[0] == '#') {
    scrollToAnchor(link.fragment());
    return;
  }
  help::ItsUrl target;
  if (!help::ResolveHelpLink(current_, text, &target)) return;
  // Only pages of this file: another file would need its own pages.
  if (!platform::EqualsIgnoreCase(platform::GetFullPathName(target.file), pages_->path())) return;
  ShowPage(target.page);
  if (link.hasFragment()) scrollToAnchor(link.fragment());
}

}  // namespace vxadmin::ui
