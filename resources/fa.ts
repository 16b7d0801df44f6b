<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fa_IR">
<context>
    <name>MError</name>
    <message>
        <source>Support</source>
        <translation>پشتیبانی دوره</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>تلاش مجدد</translation>
    </message>
    <message>
        <source>Redownload</source>
        <translation>دانلود مجدد</translation>
    </message>
    <message>
        <source>Go to Exam</source>
        <translation>رفتن به آزمون</translation>
    </message>
    <message>
        <source>Err Help</source>
        <translation>راهنمای این خطا</translation>
    </message>
    <message>
        <source>Net Help</source>
        <translation>راهنمای خطاهای شبکه</translation>
    </message>
    <message>
        <source>App DL</source>
        <translation>دانلود نسخه جدید</translation>
    </message>
    <message>
        <source>App UpNew.</source>
        <translation>نسخه جدیدی از برنامه در دسترس است.</translation>
    </message>
    <message>
        <source>App Net %1.</source>
        <translation>خطای شبکه %1 هنگام اتصال به سرور روی داد.</translation>
    </message>
    <message>
        <source>App Aduio %1.</source>
        <translation>خطای %1. در پخش صدا روی داد.</translation>
    </message>
    <message>
        <source>App Exam.</source>
        <translation>شما آزمون پیش نیاز این بخش را نگذرانده اید.</translation>
    </message>
    <message>
        <source>File Open %1.</source>
        <translation>خطای %1 هنگام باز کردن فایل روی داد.</translation>
    </message>
    <message>
        <source>File Read %1.</source>
        <translation>خطای %1 هنگام خواندن فایل روی داد.</translation>
    </message>
    <message>
        <source>File Write %1.</source>
        <translation>خطای %1 هنگام نوشتن فایل روی داد.</translation>
    </message>
    <message>
        <source>File Space %1 &lt; %2.</source>
        <translation>در درایو %1 حداقل %2 مگابایت فضا خالی کنید.</translation>
    </message>
    <message>
        <source>File Parse.</source>
        <translation>خطایی هنگام پردازش فایل روی داد، در صورت تکرار فایل را حذف و مجددا دانلود کنید.</translation>
    </message>
    <message>
        <source>Lcn Offline %1.</source>
        <translation>خطای شبکه %1 هنگام بروزرسانی روی داد. اگرچه همچنان میتوانید به صورت آفلاین از دوره استفاده کنید اما ممکن است اطلاعات دوره قدیمی باشند.</translation>
    </message>
    <message>
        <source>Lcn TooLarge.</source>
        <translation>اطلاعات این دوره که از سرور رسید بیش از حد بزرگ است و پذیرفته نشد. اطلاعات ذخیره شده دوره تغییری نکرد؛ لطفا با پشتیبانی تماس بگیرید.</translation>
    </message>
    <message>
        <source>Exam Unusable.</source>
        <translation>سوالات این آزمون از سرور به درستی نرسیده اند و آزمون قابل برگزاری نیست؛ لطفا با پشتیبانی تماس بگیرید.</translation>
    </message>
    <message>
        <source>App UpReq.</source>
        <translation>این نسخه از برنامه دیگر پشتیبانی نمیشود، لطفا نسخه جدید را دانلود و نصب کنید.</translation>
    </message>
    <message>
        <source>DL Unknown.</source>
        <translation>این فایل حذف شده یا وجود نداشت.</translation>
    </message>
    <message>
        <source>DL UpReq.</source>
        <translation>پخش این فایل به نسخه جدیدتری از برنامه نیاز دارد.</translation>
    </message>
    <message>
        <source>DL Incomplete.</source>
        <translation>این فایل هنوز کاملا آپلود نشده است.</translation>
    </message>
    <message>
        <source>DL Expired.</source>
        <translation>دانلود این حساب محدود شده است. برای اطلاعات بیشتر با پشتیبانی تماس بگیرید.</translation>
    </message>
    <message>
        <source>DL Limited.</source>
        <translation>دسترسی به این مطلب به یکی از دلایل پشت سر نگذاشتن آزمون پیش نیاز، عدم پرداخت اقساط یا ... ممکن نیست. برای اطلاعات بیشتر با پشتیبانی تماس بگیرید.</translation>
    </message>
    <message>
        <source>Unknown Error %1-%2.</source>
        <translation>خطای نامشخص %1-%2 روی داد.</translation>
    </message>
    <message>
        <source>App Play %1.</source>
        <translation>خطای %1 حین پخش فایل روی داد.</translation>
    </message>
</context>
<context>
    <name>MExam</name>
    <message>
        <source>Start Exam</source>
        <translation>شروع آزمون</translation>
    </message>
    <message>
        <source>End Exam</source>
        <translation>پایان آزمون</translation>
    </message>
    <message>
        <source>Could not connect to the server.</source>
        <translation>ارتباط با سرور برقرار نشد.</translation>
    </message>
    <message>
        <source>The exam time is over.</source>
        <translation>زمان آزمون پایان یافت.</translation>
    </message>
    <message>
        <source>Retake this exam after: %1</source>
        <translation>شرکت مجدد در این آزمون پس از: %1</translation>
    </message>
    <message>
        <source>%1 of %2 questions answered correctly; the minimum score was not reached.</source>
        <translation>پاسخ صحیح به %1 از %2 سوال، حداقل نمره کسب نشد.</translation>
    </message>
    <message>
        <source>%1 of %2 questions answered correctly; the minimum score was reached.</source>
        <translation>پاسخ صحیح به %1 از %2 سوال، حداقل نمره کسب شد.</translation>
    </message>
    <message>
        <source>Passed</source>
        <translation>گذرانده شده</translation>
    </message>
    <message>
        <source>Prerequisite of the following content</source>
        <translation>پیش نیاز مطالب بعدی</translation>
    </message>
    <message>
        <source>Minimum correct percentage: %1</source>
        <translation>حداقل درصد صحیح: %1</translation>
    </message>
    <message>
        <source>Exam length: %1 minutes</source>
        <translation>مدت آزمون: %1 دقیقه</translation>
    </message>
    <message>
        <source>Retake after: %1</source>
        <translation>شرکت مجدد: %1</translation>
    </message>
    <message>
        <source>%1 minutes</source>
        <translation>%1 دقیقه</translation>
    </message>
    <message>
        <source>%1 hours</source>
        <translation>%1 ساعت</translation>
    </message>
    <message>
        <source>%1 days</source>
        <translation>%1 روز</translation>
    </message>
</context>
<context>
    <name>MLoad</name>
    <message>
        <source>Network Help</source>
        <translation>راهنمای مشکلات شبکه</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Confirm</source>
        <translation>تایید</translation>
    </message>
    <message>
        <source>DB New.</source>
        <translation>نسخه دیتابیس جدیدتر از نسخه برنامه است.</translation>
    </message>
    <message>
        <source>DB Err.</source>
        <translation>خطایی در باز کردن دیتابیس برنامه روی داد.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>بستن</translation>
    </message>
    <message>
        <source>Reset Database</source>
        <translation>ریست برنامه</translation>
    </message>
    <message>
        <source>Always on Top</source>
        <translation>نمایش روی پنجره های دیگر</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>کوچک کردن پنجره</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>بزرگ کردن پنجره</translation>
    </message>
    <message>
        <source>Normalize</source>
        <translation>عادی کردن پنجره</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>تمام صفحه</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>خروج از برنامه</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>تلاش مجدد</translation>
    </message>
    <message>
        <source>Redownload</source>
        <translation>دانلود مجدد</translation>
    </message>
    <message>
        <source>Go to Exam</source>
        <translation>رفتن به آزمون</translation>
    </message>
    <message>
        <source>Support</source>
        <translation>پشتیبانی دوره</translation>
    </message>
    <message>
        <source>Exam Active.</source>
        <translation>آزمون پایان نیافته است.</translation>
    </message>
    <message>
        <source>App UpReq.</source>
        <translation>این نسخه از برنامه دیگر پشتیبانی نمیشود، لطفا نسخه جدید را دانلود و نصب کنید.</translation>
    </message>
    <message>
        <source>App UpNew.</source>
        <translation>نسخه جدیدی از برنامه در دسترس است.</translation>
    </message>
    <message>
        <source>Remove File?</source>
        <translation>آیا از حذف فایل این ویدیو اطمینان دارید؟</translation>
    </message>
    <message>
        <source>Show Storage Location</source>
        <translation>نمایش محل ذخیره سازی</translation>
    </message>
    <message>
        <source>Delete Files</source>
        <translation>حذف فایل ها</translation>
    </message>
    <message>
        <source>Delete Course</source>
        <translation>حذف دوره</translation>
    </message>
    <message>
        <source>Reset Database?</source>
        <translation>ریست برنامه باعث حذف کلیه دوره های ثبت شده میشود ولی فایل ها حذف نمیشوند. آیا از ریست برنامه اطمینان دارید؟</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>انصراف</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>کپی</translation>
    </message>
    <message>
        <source>App Exam.</source>
        <translation>شما آزمون پیش نیاز این بخش را نگذرانده اید.</translation>
    </message>
    <message>
        <source>Delete File</source>
        <translation>حذف فایل</translation>
    </message>
    <message>
        <source>Add to Download List</source>
        <translation>افزودن به لیست دانلود</translation>
    </message>
    <message>
        <source>Error %1 while downloading from %2</source>
        <translation>خطای %1 در دانلود از %2</translation>
    </message>
    <message>
        <source>File Open %1.</source>
        <translation>خطای %1 هنگام باز کردن فایل روی داد.</translation>
    </message>
    <message>
        <source>File Space %1 &lt; %2.</source>
        <translation>در درایو %1 حداقل %2 مگابایت فضا خالی کنید.</translation>
    </message>
    <message>
        <source>File Write %1.</source>
        <translation>خطای %1 هنگام نوشتن فایل روی داد.</translation>
    </message>
    <message>
        <source>File Read %1.</source>
        <translation>خطای %1 هنگام خواندن فایل روی داد.</translation>
    </message>
    <message>
        <source>DL Expired.</source>
        <translation>دانلود این حساب محدود شده است. برای اطلاعات بیشتر با پشتیبانی تماس بگیرید.</translation>
    </message>
    <message>
        <source>App Play %1.</source>
        <translation>خطای %1 حین پخش فایل روی داد.</translation>
    </message>
    <message>
        <source>App Aduio %1.</source>
        <translation>خطای %1. در پخش صدا روی داد.</translation>
    </message>
    <message>
        <source>Network Help</source>
        <translation>راهنمای مشکلات شبکه</translation>
    </message>
    <message>
        <source>Play/Pause</source>
        <translation>پخش/توقف</translation>
    </message>
    <message>
        <source>Open Sidebar</source>
        <translation>باز کردن سایدبار</translation>
    </message>
    <message>
        <source>Mute/Unmute</source>
        <translation>قطع صدا</translation>
    </message>
    <message>
        <source>Toggle Sidebar</source>
        <translation>باز و بسته کردن سایدبار</translation>
    </message>
    <message>
        <source>Scheduled Downloads</source>
        <translation>لیست دانلود شبانه</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>تنظیمات برنامه</translation>
    </message>
    <message>
        <source>Courses List</source>
        <translation>لیست دوره ها</translation>
    </message>
    <message>
        <source>Support Page</source>
        <translation>صفحه پشتیبانی دوره</translation>
    </message>
    <message>
        <source>Download Page</source>
        <translation>صفحه دانلود ویدیوها</translation>
    </message>
    <message>
        <source>Change Storage Location</source>
        <translation>تغییر محل ذخیره سازی</translation>
    </message>
    <message>
        <source>Choose New Location</source>
        <translation>انتخاب آدرس جدید</translation>
    </message>
    <message>
        <source>Delete %1 Files?</source>
        <translation>آیا از حذف فایل های %1 اطمینان دارید؟</translation>
    </message>
    <message>
        <source>Delete %1 Course?</source>
        <translation>آیا از حذف %1 اطمینان دارید؟ حذف دوره باعث حذف فایل های آن نخواهد شد.</translation>
    </message>
    <message>
        <source>Back to Courses</source>
        <translation>بازگشت به لیست دوره ها</translation>
    </message>
    <message>
        <source>Downloads Off.</source>
        <translation>&lt;div style='margin-bottom:2px;'&gt;&lt;b&gt;دانلود شبانه غیرفعال است.&lt;/b&gt;&lt;/div&gt;&lt;br&gt;&lt;div&gt;برای فعال کردن دانلود شبانه در تنظیمات برنامه زمان شروع و پایان دانلود را تعیین نمایید.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Reset Errors</source>
        <translation>ریست خطاها</translation>
    </message>
    <message>
        <source>Downloads Empty.</source>
        <translation>&lt;div style='margin-bottom:2px;'&gt;&lt;b&gt;فایلی به لیست دانلود اضافه نشده است.&lt;/b&gt;&lt;/div&gt;&lt;br&gt;&lt;div&gt;برای افزودن فایل به لیست دانلود، بر روی آن کلیک راست کرده و گزینه افزودن به لیست دانلود را انتخاب کنید.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Back to Settings</source>
        <translation>بازگشت به تنظیمات</translation>
    </message>
    <message>
        <source>Pause/Download</source>
        <translation>توقف/ادامه دانلود</translation>
    </message>
    <message>
        <source>Downloads Help</source>
        <translation>راهنمای دانلود شبانه</translation>
    </message>
    <message>
        <source>Download List</source>
        <translation>لیست دانلود شبانه</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف دانلود</translation>
    </message>
    <message>
        <source>DL Limited.</source>
        <translation>دسترسی به این مطلب به یکی از دلایل پشت سر نگذاشتن آزمون پیش نیاز، عدم پرداخت اقساط یا ... ممکن نیست. برای اطلاعات بیشتر با پشتیبانی تماس بگیرید.</translation>
    </message>
    <message>
        <source>Start Exam</source>
        <translation>شروع آزمون</translation>
    </message>
    <message>
        <source>End Exam</source>
        <translation>پایان آزمون</translation>
    </message>
    <message>
        <source>Settings Help</source>
        <translation>راهنمای تنظیمات</translation>
    </message>
    <message>
        <source>Till</source>
        <translation>تا ساعت</translation>
    </message>
    <message>
        <source>GPU API</source>
        <translation>واسط</translation>
    </message>
    <message>
        <source>General Settings</source>
        <translation>تنظیمات کلی</translation>
    </message>
    <message>
        <source>Continue Playback</source>
        <translation>ادامه پخش از زمان قبلی</translation>
    </message>
    <message>
        <source>Pause on Focus Lost</source>
        <translation>توقف پخش هنگام غیرفعال شدن پنجره</translation>
    </message>
    <message>
        <source>Night Download</source>
        <translation>دانلود شبانه</translation>
    </message>
    <message>
        <source>From</source>
        <translation>از ساعت</translation>
    </message>
    <message>
        <source>Dl Warn.</source>
        <translation>طی مدت تعیین شده برنامه باید باز باشد.</translation>
    </message>
    <message>
        <source>Network Settings</source>
        <translation>تنظیمات شبکه</translation>
    </message>
    <message>
        <source>Buffer</source>
        <translation>بافر</translation>
    </message>
    <message>
        <source>Download Low Complexity File</source>
        <translation>دانلود فایل با کیفیت و پیچیدگی پایین</translation>
    </message>
    <message>
        <source>Video Settings</source>
        <translation>تنظیمات تصویر</translation>
    </message>
    <message>
        <source>Render Video Using GPU</source>
        <translation>پردازش تصاویر توسط پردازنده گرافیکی</translation>
    </message>
    <message>
        <source>Gpu Warn.</source>
        <translation>در صورت بروز مشکل، پس از بستن و اجرای مجدد برنامه این گزینه را غیرفعال نمایید.</translation>
    </message>
    <message>
        <source>GPU API Warn.</source>
        <translation>تغییر واسط گرافیکی پس از ریستارت برنامه اعمال میشود.</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>کیفیت</translation>
    </message>
    <message>
        <source>High</source>
        <translation>بالا</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>متوسط</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>پایین</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>تنظیمات صدا</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>خروجی</translation>
    </message>
    <message>
        <source>Sample Type</source>
        <translation>سمپل تایپ</translation>
    </message>
    <message>
        <source>Sample Rate</source>
        <translation>سمپل ریت</translation>
    </message>
    <message>
        <source>Mono Audio</source>
        <translation>پخش صدای مونو</translation>
    </message>
    <message>
        <source>Err Help</source>
        <translation>راهنمای این خطا</translation>
    </message>
    <message>
        <source>Net Help</source>
        <translation>راهنمای خطاهای شبکه</translation>
    </message>
    <message>
        <source>App DL</source>
        <translation>دانلود نسخه جدید</translation>
    </message>
    <message>
        <source>App Net %1.</source>
        <translation>خطای شبکه %1 هنگام اتصال به سرور روی داد.</translation>
    </message>
    <message>
        <source>File Parse.</source>
        <translation>خطایی هنگام پردازش فایل روی داد، در صورت تکرار فایل را حذف و مجددا دانلود کنید.</translation>
    </message>
    <message>
        <source>Lcn Offline %1.</source>
        <translation>خطای شبکه %1 هنگام بروزرسانی روی داد. اگرچه همچنان میتوانید به صورت آفلاین از دوره استفاده کنید اما ممکن است اطلاعات دوره قدیمی باشند.</translation>
    </message>
    <message>
        <source>DL Unknown.</source>
        <translation>این فایل حذف شده یا وجود نداشت.</translation>
    </message>
    <message>
        <source>DL UpReq.</source>
        <translation>پخش این فایل به نسخه جدیدتری از برنامه نیاز دارد.</translation>
    </message>
    <message>
        <source>DL Incomplete.</source>
        <translation>این فایل هنوز کاملا آپلود نشده است.</translation>
    </message>
    <message>
        <source>Unknown Error %1-%2.</source>
        <translation>خطای نامشخص %1-%2 روی داد.</translation>
    </message>
</context>
<context>
    <name>SCourse</name>
    <message>
        <source>Back to Courses</source>
        <translation>بازگشت به لیست دوره ها</translation>
    </message>
    <message>
        <source>%1 of %2 lessons done, %3 left</source>
        <translation>%1 از %2 درس تمام شده، %3 باقی مانده</translation>
    </message>
</context>
<context>
    <name>SCourses</name>
    <message>
        <source>Scheduled Downloads</source>
        <translation>لیست دانلود شبانه</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>تنظیمات برنامه</translation>
    </message>
    <message>
        <source>Courses List</source>
        <translation>لیست دوره ها</translation>
    </message>
    <message>
        <source>Add Course</source>
        <translation>افزودن دوره</translation>
    </message>
    <message>
        <source>No Courses.</source>
        <translation>هنوز دوره ای در لیست نیست. برای افزودن دوره، کلید یا پیوند آن را وارد کنید.</translation>
    </message>
</context>
<context>
    <name>SDownloads</name>
    <message>
        <source>Downloads Metered.</source>
        <translation>&lt;div style='margin-bottom:2px;'&gt;&lt;b&gt;اتصال اینترنت حجمی است.&lt;/b&gt;&lt;/div&gt;&lt;br&gt;&lt;div&gt;دانلود شبانه روی اتصال حجمی شروع نمی‌شود و ادامه پیدا نمی‌کند. برای دانلود این بار، گزینه زیر را بزنید.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Allow Once</source>
        <translation>این بار دانلود شود</translation>
    </message>
    <message>
        <source>Dismiss Report</source>
        <translation>بستن گزارش</translation>
    </message>
    <message>
        <source>Night Report.</source>
        <translation>گزارش دانلود شب گذشته</translation>
    </message>
    <message>
        <source>Report Done %1.</source>
        <translation>دانلود کامل شد: %1</translation>
    </message>
    <message>
        <source>Report Failed %1.</source>
        <translation>دانلود ناموفق: %1</translation>
    </message>
    <message>
        <source>Report Partial %1.</source>
        <translation>نیمه‌کاره ماند: %1</translation>
    </message>
    <message>
        <source>Report Status %1.</source>
        <translation>خطای %1 سرور</translation>
    </message>
    <message>
        <source>Back to Settings</source>
        <translation>بازگشت به تنظیمات</translation>
    </message>
    <message>
        <source>Reset Errors</source>
        <translation>ریست خطاها</translation>
    </message>
    <message>
        <source>Pause/Download</source>
        <translation>توقف/ادامه دانلود</translation>
    </message>
    <message>
        <source>Downloads Help</source>
        <translation>راهنمای دانلود شبانه</translation>
    </message>
    <message>
        <source>Downloads Off.</source>
        <translation>&lt;div style='margin-bottom:2px;'&gt;&lt;b&gt;دانلود شبانه غیرفعال است.&lt;/b&gt;&lt;/div&gt;&lt;br&gt;&lt;div&gt;برای فعال کردن دانلود شبانه در تنظیمات برنامه زمان شروع و پایان دانلود را تعیین نمایید.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Downloads Empty.</source>
        <translation>&lt;div style='margin-bottom:2px;'&gt;&lt;b&gt;فایلی به لیست دانلود اضافه نشده است.&lt;/b&gt;&lt;/div&gt;&lt;br&gt;&lt;div&gt;برای افزودن فایل به لیست دانلود، بر روی آن کلیک راست کرده و گزینه افزودن به لیست دانلود را انتخاب کنید.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>Download List</source>
        <translation>لیست دانلود شبانه</translation>
    </message>
</context>
<context>
    <name>SSettings</name>
    <message>
        <source>Next Lessons</source>
        <translation>درس‌های بعدی</translation>
    </message>
    <message>
        <source>Fetch Next Lessons</source>
        <translation>دانلود خودکار درس‌های بعدی</translation>
    </message>
    <message>
        <source>Next Count</source>
        <translation>تعداد درس</translation>
    </message>
    <message>
        <source>Keep Free GB</source>
        <translation>فضای آزاد</translation>
    </message>
    <message>
        <source>Next Lessons Note.</source>
        <translation>در زمان دانلود شبانه، این تعداد از درس‌های بعد از آخرین درس پخش شده‌ی هر دوره‌ای که در ۱۴ روز گذشته باز کرده‌اید دانلود می‌شود. دانلودی که فضای آزاد دیسک را کمتر از این مقدار (گیگابایت) کند شروع نمی‌شود.</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>غیرفعال</translation>
    </message>
    <message>
        <source>Back to Courses</source>
        <translation>بازگشت به لیست دوره ها</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>تنظیمات برنامه</translation>
    </message>
    <message>
        <source>Settings Help</source>
        <translation>راهنمای تنظیمات</translation>
    </message>
    <message>
        <source>Till</source>
        <translation>تا ساعت</translation>
    </message>
    <message>
        <source>GPU API</source>
        <translation>واسط</translation>
    </message>
    <message>
        <source>General Settings</source>
        <translation>تنظیمات کلی</translation>
    </message>
    <message>
        <source>Continue Playback</source>
        <translation>ادامه پخش از زمان قبلی</translation>
    </message>
    <message>
        <source>Pause on Focus Lost</source>
        <translation>توقف پخش هنگام غیرفعال شدن پنجره</translation>
    </message>
    <message>
        <source>Night Download</source>
        <translation>دانلود شبانه</translation>
    </message>
    <message>
        <source>From</source>
        <translation>از ساعت</translation>
    </message>
    <message>
        <source>Dl Warn.</source>
        <translation>طی مدت تعیین شده برنامه باید باز باشد.</translation>
    </message>
    <message>
        <source>Network Settings</source>
        <translation>تنظیمات شبکه</translation>
    </message>
    <message>
        <source>Buffer</source>
        <translation>بافر</translation>
    </message>
    <message>
        <source>Download Low Complexity File</source>
        <translation>دانلود فایل با کیفیت و پیچیدگی پایین</translation>
    </message>
    <message>
        <source>Video Settings</source>
        <translation>تنظیمات تصویر</translation>
    </message>
    <message>
        <source>Render Video Using GPU</source>
        <translation>پردازش تصاویر توسط پردازنده گرافیکی</translation>
    </message>
    <message>
        <source>Gpu Warn.</source>
        <translation>در صورت بروز مشکل، پس از بستن و اجرای مجدد برنامه این گزینه را غیرفعال نمایید.</translation>
    </message>
    <message>
        <source>GPU API Warn.</source>
        <translation>تغییر واسط گرافیکی پس از ریستارت برنامه اعمال میشود.</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>کیفیت</translation>
    </message>
    <message>
        <source>High</source>
        <translation>بالا</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>متوسط</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>پایین</translation>
    </message>
    <message>
        <source>Audio Settings</source>
        <translation>تنظیمات صدا</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>خروجی</translation>
    </message>
    <message>
        <source>Sample Type</source>
        <translation>سمپل تایپ</translation>
    </message>
    <message>
        <source>Sample Rate</source>
        <translation>سمپل ریت</translation>
    </message>
    <message>
        <source>Mono Audio</source>
        <translation>پخش صدای مونو</translation>
    </message>
    <message>
        <source>Reset Database</source>
        <translation>ریست برنامه</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>انصراف</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>تایید</translation>
    </message>
    <message>
        <source>Reset Database?</source>
        <translation>ریست برنامه باعث حذف کلیه دوره های ثبت شده میشود ولی فایل ها حذف نمیشوند. آیا از ریست برنامه اطمینان دارید؟</translation>
    </message>
    <message>
        <source>Course Companion</source>
        <translation>همراه دوره</translation>
    </message>
    <message>
        <source>Show Lesson to Continue</source>
        <translation>نمایش درس برای ادامه</translation>
    </message>
    <message>
        <source>Show Watched Parts and Progress</source>
        <translation>نمایش بخش های دیده شده و پیشرفت دوره</translation>
    </message>
    <message>
        <source>Rewind After a Long Break</source>
        <translation>بازگشت چند ثانیه ای پس از وقفه طولانی</translation>
    </message>
    <message>
        <source>Remember Speed per Course</source>
        <translation>به خاطر سپردن سرعت پخش هر دوره</translation>
    </message>
</context>
<context>
    <name>WAddCourse</name>
    <message>
        <source>Add Course</source>
        <translation>افزودن دوره</translation>
    </message>
    <message>
        <source>Course Key</source>
        <translation>کلید دوره</translation>
    </message>
    <message>
        <source>Key Placeholder</source>
        <translation>کلید دوره یا پیوند صفحه دوره</translation>
    </message>
    <message>
        <source>Storage Folder</source>
        <translation>محل ذخیره سازی</translation>
    </message>
    <message>
        <source>Choose</source>
        <translation>انتخاب</translation>
    </message>
    <message>
        <source>Choose Storage Location</source>
        <translation>انتخاب محل ذخیره سازی</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>انصراف</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>افزودن</translation>
    </message>
    <message>
        <source>Key Invalid.</source>
        <translation>کلید دوره معتبر نیست. کلید دوره از دو شناسه ۲۴ حرفی تشکیل شده است؛ آن را از صفحه دوره کپی کنید.</translation>
    </message>
    <message>
        <source>Folder Invalid.</source>
        <translation>این پوشه قابل استفاده نیست. لطفا پوشه دیگری انتخاب کنید.</translation>
    </message>
    <message>
        <source>Course Exists.</source>
        <translation>این دوره قبلا به لیست دوره ها اضافه شده است.</translation>
    </message>
    <message>
        <source>Add Failed.</source>
        <translation>افزودن دوره ممکن نشد. لطفا دوباره تلاش کنید.</translation>
    </message>
    <message>
        <source>Folder Used By %1.</source>
        <translation>این پوشه محل ذخیره دوره «%1» است. هر دوره باید پوشه جداگانه ای داشته باشد؛ لطفا پوشه دیگری انتخاب کنید.</translation>
    </message>
</context>
<context>
    <name>WContent</name>
    <message>
        <source>Locked</source>
        <translation>قفل: ابتدا آزمون پیش نیاز را بگذرانید</translation>
    </message>
    <message>
        <source>Last Played</source>
        <translation>آخرین درس پخش شده</translation>
    </message>
    <message>
        <source>Not Watched</source>
        <translation>دیده نشده</translation>
    </message>
    <message>
        <source>Partly Watched</source>
        <translation>بخشی دیده شده</translation>
    </message>
    <message>
        <source>Watched</source>
        <translation>دیده شده</translation>
    </message>
</context>
<context>
    <name>WContinue</name>
    <message>
        <source>Continue</source>
        <translation>ادامه</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 از %2</translation>
    </message>
</context>
<context>
    <name>WCourse</name>
    <message>
        <source>Support Page</source>
        <translation>صفحه پشتیبانی دوره</translation>
    </message>
    <message>
        <source>Download Page</source>
        <translation>صفحه دانلود ویدیوها</translation>
    </message>
    <message>
        <source>Show Storage Location</source>
        <translation>نمایش محل ذخیره سازی</translation>
    </message>
    <message>
        <source>Folder Used By %1.</source>
        <translation>این پوشه محل ذخیره دوره «%1» است. هر دوره باید پوشه جداگانه ای داشته باشد؛ لطفا پوشه دیگری انتخاب کنید.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>کپی</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>بستن</translation>
    </message>
    <message>
        <source>Change Storage Location</source>
        <translation>تغییر محل ذخیره سازی</translation>
    </message>
    <message>
        <source>Choose New Location</source>
        <translation>انتخاب آدرس جدید</translation>
    </message>
    <message>
        <source>Delete Files</source>
        <translation>حذف فایل ها</translation>
    </message>
    <message>
        <source>Delete %1 Files?</source>
        <translation>آیا از حذف فایل های %1 اطمینان دارید؟</translation>
    </message>
    <message>
        <source>Delete Course</source>
        <translation>حذف دوره</translation>
    </message>
    <message>
        <source>Delete %1 Course?</source>
        <translation>آیا از حذف %1 اطمینان دارید؟ حذف دوره باعث حذف فایل های آن نخواهد شد.</translation>
    </message>
    <message>
        <source>New Course</source>
        <translation>دوره جدید</translation>
    </message>
</context>
<context>
    <name>WDialog</name>
    <message>
        <source>Close</source>
        <translation>بستن</translation>
    </message>
</context>
<context>
    <name>WDownload</name>
    <message>
        <source>Chosen.</source>
        <translation>خودکار</translation>
    </message>
    <message>
        <source>Chosen Tip.</source>
        <translation>برنامه این درس را به عنوان درس بعدی دوره‌ای که می‌گذرانید به لیست اضافه کرده است.</translation>
    </message>
    <message>
        <source>Paused.</source>
        <translation>دانلود متوقف شده است.</translation>
    </message>
    <message>
        <source>Course Missing.</source>
        <translation>دوره این فایل دیگر در لیست دوره ها نیست؛ این دانلود را حذف کنید یا دوره را دوباره اضافه کنید.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف دانلود</translation>
    </message>
    <message>
        <source>File Space.</source>
        <translation>فضای دیسک برای ذخیره فایل کافی نبود.</translation>
    </message>
    <message>
        <source>File Open %1.</source>
        <translation>خطای %1 حین باز کردن فایل روی داد.</translation>
    </message>
    <message>
        <source>File Write %1.</source>
        <translation>خطای %1 حین نوشتن فایل روی داد.</translation>
    </message>
    <message>
        <source>DL Expired.</source>
        <translation>دانلود این حساب محدود شده است. برای اطلاعات بیشتر با پشتیبانی تماس بگیرید.</translation>
    </message>
    <message>
        <source>DL Limited.</source>
        <translation>دسترسی به این مطلب به یکی از دلایل پشت سر نگذاشتن آزمون پیش نیاز، عدم پرداخت اقساط یا ... ممکن نیست. برای اطلاعات بیشتر با پشتیبانی تماس بگیرید.</translation>
    </message>
</context>
<context>
    <name>WFoot</name>
    <message>
        <source>Play/Pause</source>
        <translation>پخش/توقف</translation>
    </message>
    <message>
        <source>Open Sidebar</source>
        <translation>باز کردن سایدبار</translation>
    </message>
</context>
<context>
    <name>WGain</name>
    <message>
        <source>Mute/Unmute</source>
        <translation>قطع صدا</translation>
    </message>
</context>
<context>
    <name>WHead</name>
    <message>
        <source>Always on Top</source>
        <translation>نمایش روی پنجره های دیگر</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>کوچک کردن پنجره</translation>
    </message>
    <message>
        <source>Maximize</source>
        <translation>بزرگ کردن پنجره</translation>
    </message>
    <message>
        <source>Normalize</source>
        <translation>عادی کردن پنجره</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>تمام صفحه</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>خروج از برنامه</translation>
    </message>
</context>
<context>
    <name>WMain</name>
    <message>
        <source>Toggle Sidebar</source>
        <translation>باز و بسته کردن سایدبار</translation>
    </message>
</context>
<context>
    <name>WMedia</name>
    <message>
        <source>Add to Download List</source>
        <translation>افزودن به لیست دانلود</translation>
    </message>
    <message>
        <source>Delete File</source>
        <translation>حذف فایل</translation>
    </message>
    <message>
        <source>mark as done</source>
        <translation>علامت گذاری به عنوان دیده شده</translation>
    </message>
    <message>
        <source>mark as not done</source>
        <translation>علامت گذاری به عنوان دیده نشده</translation>
    </message>
</context>
<context>
    <name>WMessage</name>
    <message>
        <source>Close</source>
        <translation>بستن</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>تایید</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>انصراف</translation>
    </message>
</context>
<context>
    <name>WSegment</name>
    <message>
        <source>Add Section to Download List</source>
        <translation>افزودن همه دروس این بخش به لیست دانلود</translation>
    </message>
</context>
<context>
    <name>Win</name>
    <message>
        <source>Remove File?</source>
        <translation>آیا از حذف فایل این ویدیو اطمینان دارید؟</translation>
    </message>
    <message>
        <source>Exam Active.</source>
        <translation>آزمون پایان نیافته است.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>بستن</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>انصراف</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>تایید</translation>
    </message>
</context>
</TS>
