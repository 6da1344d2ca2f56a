/*
 * Implements what every page widget shares. Attach makes the inner ModelLink the model's view and
 * draws every aspect, and Detach removes it. Each reported change passes through the gate to Apply
 * on the user-interface thread. Apply updates whichever of the tree, the bound controls' enabled
 * states, the progress bar and the counts were made, then hands the change to the page's
 * ApplyPage.
 */
#include "VXAdmin/ui/page_widget.h"

#include <QLabel>
#include <QProgressBar>

#include "VXAdmin/ui/client_tree_view.h"

namespace vxadmin::ui {

PageWidget::PageWidget(UiGate* gate, pages::PageModel* model, QWidget* parent)
    : QWidget(parent), gate_(gate), model_(model) {}

PageWidget::~PageWidget() { Detach(); }

void PageWidget::Attach() {
  if (attached_) return;
  attached_ = true;
  model_->SetView(&link_);
  ApplyAll();
}

void PageWidget::Detach() {
  if (!attached_) return;
  attached_ = false;
  model_->SetView(nullptr);
}

void PageWidget::ModelLink::OnPageChanged(const pages::PageChange& change) {
  PageWidget* widget = widget_;
  // The change is copied into the gate's call, so drawing does not depend on the caller's object.
  widget->gate_->Call([widget, change] { widget->Apply(change); });
}

void PageWidget::ReloadTree() { model_->ReloadTree(); }

void PageWidget::Apply(const pages::PageChange& change) {
  switch (change.aspect) {
    case pages::Aspect::kTree:
      if (tree_) tree_->Rebuild();
      break;
    case pages::Aspect::kTreeItem:
      if (tree_) tree_->UpdateItem(change.item);
      break;
    case pages::Aspect::kControls:
      ApplyControls();
      break;
    case pages::Aspect::kProgress:
      if (progress_) {
        pages::Progress p = model_->progress();
        // A range whose high is not above its low is widened by one step. For example, 0..0
        // becomes 0..1 instead of Qt's busy indicator.
        progress_->setRange(p.low, p.high > p.low ? p.high : p.low + 1);
        progress_->setValue(p.position);
      }
      break;
    case pages::Aspect::kCounts:
      if (counts_) counts_->setText(QString::fromStdString(model_->counts_text()));
      break;
    default:
      break;
  }
  ApplyPage(change);
}

void PageWidget::ApplyControls() {
  // Several widgets may share one control number, as each radio pair does.
  for (auto& [widget, control] : bound_) widget->setEnabled(model_->IsEnabled(control));
}

void PageWidget::ApplyAll() {
  // Draws every aspect in a fixed order, tree first. kTreeItem is left out because the tree's
  // rebuild covers it.
  for (auto aspect : {pages::Aspect::kTree, pages::Aspect::kControls, pages::Aspect::kProgress,
                      pages::Aspect::kCounts, pages::Aspect::kRows, pages::Aspect::kSelection})
    Apply({aspect});
}

ClientTreeView* PageWidget::MakeTree() {
  tree_ = new ClientTreeView(model_, this);
  return tree_;
}

QProgressBar* PageWidget::MakeProgress() {
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  progress_->setAccessibleName("Progress");
  progress_->setValue(0);
  return progress_;
}

QLabel* PageWidget::MakeCounts() {
  counts_ = new QLabel(this);
  counts_->setObjectName("CountsText");
  counts_->setAccessibleName("Counts");
  return counts_;
}

void PageWidget::Bind(QWidget* widget, int control) { bound_.push_back({widget, control}); }

}  // namespace vxadmin::ui
