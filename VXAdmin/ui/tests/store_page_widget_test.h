// Test support: a page widget over its page model on a small store
// (VXAdmin/pages/tests/store_fixture.h), shown in a window of its own whose
// gate serves the page's workers; the tree holds group "Office" with PC1
// and PC2.
#pragma once

#include <QApplication>
#include <QWidget>

#include "VXAdmin/pages/tests/store_fixture.h"
#include "VXAdmin/ui/tests/page_widget_testing.h"
#include "VXAdmin/ui/ui_gate.h"

namespace vxadmin::ui::testing {

template <typename Page, typename Widget>
class StorePageWidgetTest : public pages::testing::StoreTest {
 protected:
  StorePageWidgetTest() {
    FillTree(page_.tree(), {"PC1", "PC2"});
    widget_ = new Widget(&gate_, &page_, &frame_);
    widget_->Attach();
    frame_.resize(1100, 650);
    widget_->resize(1100, 650);
    frame_.show();
    Pump(20);
  }
  // Workers still reporting are released before the widgets go.
  ~StorePageWidgetTest() override { gate_.Close(); }

  QApplication& app_ = App();
  Page page_{*console_};
  QWidget frame_;
  UiGate gate_{&frame_};
  Widget* widget_ = nullptr;
};

}  // namespace vxadmin::ui::testing
