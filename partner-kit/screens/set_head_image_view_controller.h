// The avatar screen: the user moves and zooms a picture under a fixed square, and the screen
// cuts the square out and hands it to its delegate to upload; the result shows as a toast.
// DestRectView draws the square's white outline.
//
// Rules:
//  - Main thread only; the delegate is not owned; timers run on the main run loop.
//  - The cut never reaches outside the picture: a square lying partly off it is clipped, and
//    one wholly off it counts as a cut the delegate could not take.
//  - Nicknames are shortened by width (a character above U+00FF counts twice) and never
//    between the two halves of a surrogate pair.
//  - A reply without a numeric "ret" is shown as refused.
#pragma once

#include "partner-kit/open-api/api_response.h"

#include "platform/foundation/timer.h"
#include "platform/graphics/image.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class ImageView;
class Label;
class Toolbar;
}

namespace corvo {

class SetHeadImageViewController;
class UINotifyView;

// What the presenter routes to the screen it shows: data ({"nick": text}) and the upload's
// response. Each answers whether the screen took it.
class CRUiViewControllerPro {
public:
    virtual ~CRUiViewControllerPro() = default;
    virtual bool setViewControllerData(const std::shared_ptr<ns::Dictionary>& data) = 0;
    virtual bool setViewControllerResponse(const std::shared_ptr<APIResponse>& response) = 0;
};

// Both operations are optional: an empty slot is one the delegate does not answer.
class SetHeadImageDelegate {
public:
    virtual ~SetHeadImageDelegate() = default;
    // The square picture to upload under the file name; the upload's sequence number, -1 when
    // nothing was started.
    std::function<int(SetHeadImageViewController&, const std::shared_ptr<cg::Image>&, const std::shared_ptr<ns::String>&)>
        didFinishedSetUserLocalPic;
    // The screen asks to be closed.
    std::function<bool(int seq)> didCancelled;
};

class DestRectView : public ui::View {
public:
    static std::shared_ptr<DestRectView> create(const cg::Rect& frame);
    std::string_view className() const override { return "DestRectView"; }
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    using ui::View::View;
};

class SetHeadImageViewController : public ui::ViewController, public CRUiViewControllerPro {
public:
    static constexpr double longestSide = 2048;
    static constexpr double cutSide = 640;
    static constexpr unsigned nickLimit = 24;

    static constexpr const char* networkProblem = "网络有问题，检查一下网络再重试:)";
    static constexpr const char* setSucceeded = "设置成功";
    static constexpr const char* setRefused = "设置出错了，请重新登录再尝试下呢:)";

    static std::shared_ptr<SetHeadImageViewController> create();
    ~SetHeadImageViewController() override;
    std::string_view className() const override { return "SetHeadImageViewController"; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) const override { return false; }

    void setImage(std::shared_ptr<cg::Image> image);
    void setNick(std::shared_ptr<ns::String> nick);
    static std::shared_ptr<ns::String> stringByTCOSDKTruncateWithDotAtLimit(unsigned limit, const std::shared_ptr<ns::String>& text);

    void resetImage();
    static cg::Size ajustDisplaySize(cg::Size size);
    static std::shared_ptr<cg::Image> imageWithImage(const std::shared_ptr<cg::Image>& image, cg::Size size);
    // The rectangle (in the picture's points) of the picture, clipped to it; nil when nothing is left.
    static std::shared_ptr<cg::Image> getSubImage(const std::shared_ptr<cg::Image>& image, const cg::Rect& rect);

    void cancelBtnClick();
    void selectBtnClick();
    void onTimer();
    void setUserHeadPicResponse(const std::shared_ptr<APIResponse>& response);

    void showNotify(std::shared_ptr<cg::Image> image, std::shared_ptr<ns::String> text);
    void onTimerNotifyView();
    void removeNotifyView();
    void onClickApp();

    // The presenter's routing: data ({"nick": text}) and the upload's response.
    bool setViewControllerData(const std::shared_ptr<ns::Dictionary>& data) override;
    bool setViewControllerResponse(const std::shared_ptr<APIResponse>& response) override;

    const std::shared_ptr<ns::String>& nick() const { return m_nick; }
    std::shared_ptr<SetHeadImageDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SetHeadImageDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<ns::String>& fileName() const { return m_file_name; }
    void setFileName(std::shared_ptr<ns::String> name) { m_file_name = std::move(name); }
    const std::shared_ptr<ns::String>& appId() const { return m_app_id; }
    void setAppId(std::shared_ptr<ns::String> appId) { m_app_id = std::move(appId); }
    // The view covers the whole screen, status bar strip included.
    void setWantsFullScreenLayout(bool wants) { m_full_screen = wants; }

    const std::shared_ptr<cg::Image>& image() const { return m_image; }
    int seq() const { return m_seq; }
    bool isCancelled() const { return m_is_cancelled; }
    bool isSetUserPic() const { return m_is_set_user_pic; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return m_scroll_view; }
    const std::shared_ptr<ui::ImageView>& headImage() const { return m_head_image; }
    const std::shared_ptr<ui::Label>& nickLabel() const { return m_nick_label; }
    const std::shared_ptr<ui::ImageView>& kkImage() const { return m_kk_image; }
    const std::shared_ptr<ui::BarButtonItem>& selectBtn() const { return m_select_btn; }
    const std::shared_ptr<ui::BarButtonItem>& cancelBtn() const { return m_cancel_btn; }
    const std::shared_ptr<UINotifyView>& notify() const { return m_notify; }
    const std::shared_ptr<ui::ActivityIndicatorView>& activityView() const { return m_activity_view; }

protected:
    SetHeadImageViewController() = default;

private:
    double topBand() const;
    void startSpinner();
    void stopSpinner();
    void report(const char* action, std::optional<double> interval = std::nullopt);
    void replaceTimer(double seconds, std::function<void()> fire);
    void dropTimer();
    int askDelegate(const std::shared_ptr<cg::Image>& cut, const std::shared_ptr<ns::String>& name);

    std::shared_ptr<ui::ScrollView> m_scroll_view;
    std::shared_ptr<ui::ImageView> m_head_image;
    std::shared_ptr<ui::ImageView> m_kk_image;
    std::shared_ptr<DestRectView> m_dest_rect_view;
    std::shared_ptr<ui::View> m_top_view;
    std::shared_ptr<ui::View> m_bottom_view;
    std::shared_ptr<ui::Label> m_nick_label;
    std::shared_ptr<ui::Toolbar> m_toolbar;
    std::shared_ptr<ui::BarButtonItem> m_cancel_btn;
    std::shared_ptr<ui::BarButtonItem> m_select_btn;
    std::shared_ptr<ui::Label> m_lable;
    std::shared_ptr<cg::Image> m_image;
    std::shared_ptr<UINotifyView> m_notify;
    bool m_is_cancelled = false;
    bool m_is_set_user_pic = false;
    bool m_last_controller_status_bar_hidden = false;
    int m_seq = -1;
    double m_enter_time = 0;
    double m_click_time = 0;
    std::shared_ptr<ns::String> m_nick;
    std::weak_ptr<SetHeadImageDelegate> m_delegate;
    std::shared_ptr<ui::ActivityIndicatorView> m_activity_view;
    std::shared_ptr<ns::String> m_file_name;
    std::shared_ptr<ns::String> m_app_id;
    std::shared_ptr<ns::Timer> m_timer;
    bool m_full_screen = false;
    std::shared_ptr<ui::ScrollViewDelegate> m_scroll_delegate;
};

} // namespace corvo
