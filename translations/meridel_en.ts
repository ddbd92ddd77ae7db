<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CommandLine</name>
    <message>
        <source>用 meridel help 查看用法。</source>
        <translation> Run “meridel help” to see the usage.</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>标识</source>
        <translation>Identifier</translation>
    </message>
    <message>
        <source>时区</source>
        <translation>Time zone</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>进程</source>
        <translation>Processes</translation>
    </message>
    <message>
        <source>尚未添加应用。</source>
        <translation>No applications have been added yet.</translation>
    </message>
    <message>
        <source>自动接管已开启</source>
        <translation>Automatic takeover is on</translation>
    </message>
    <message>
        <source>自动接管已暂停</source>
        <translation>Automatic takeover is paused</translation>
    </message>
    <message>
        <source>未知的命令“%1”。</source>
        <translation>Unknown command “%1”.</translation>
    </message>
    <message>
        <source>未知的选项“%1”。</source>
        <translation>Unknown option “%1”.</translation>
    </message>
    <message>
        <source>launch 需要一个应用：名称、标识、ID或位置。</source>
        <translation>launch needs an application: a name, identifier, ID or location.</translation>
    </message>
    <message>
        <source>“%1”不是有效的UTF-8文本，不能是应用的名称、标识、ID或位置。</source>
        <translation>“%1” is not valid UTF-8 text, so it cannot be an application’s name, identifier, ID or location.</translation>
    </message>
    <message>
        <source>参数“%1”既不是有效的UTF-8文本，也不是现有的文件，无法交给应用。</source>
        <translation>The argument “%1” is neither valid UTF-8 text nor an existing file, so it cannot be passed to the application.</translation>
    </message>
    <message>
        <source>takeover 只接受 on、off 或 toggle，而不是“%1”。</source>
        <translation>takeover accepts only on, off or toggle, not “%1”.</translation>
    </message>
    <message>
        <source>无法连接会话总线：%1</source>
        <translation>Could not connect to the session bus: %1</translation>
    </message>
    <message>
        <source>Meridel未在运行。</source>
        <translation>Meridel is not running.</translation>
    </message>
    <message>
        <source>无法启动Meridel：%1</source>
        <translation>Could not start Meridel: %1</translation>
    </message>
    <message>
        <source>Meridel已启动，但未在总线上应答。</source>
        <translation>Meridel started but did not answer on the session bus.</translation>
    </message>
    <message>
        <source>Meridel在应答前已结束，应用可能已经启动。</source>
        <translation>Meridel ended before it answered; the application may have been launched.</translation>
    </message>
    <message>
        <source>与Meridel通信失败：%1</source>
        <translation>Could not communicate with Meridel: %1</translation>
    </message>
    <message>
        <source>找不到Meridel的程序（应与本命令在同一文件夹）。</source>
        <translation>Could not find the Meridel program (it should be in the same folder as this command).</translation>
    </message>
    <message>
        <source>用法：
  meridel                            打开Meridel的窗口（未运行时启动Meridel）
  meridel open                       同上
  meridel list [--json] [--no-start] 列出已添加的应用：名称、标识、时区、运行状态和进程
                                     （--identifiers：只列标识，每行一个）
  meridel launch &lt;应用&gt; [参数…]      按应用的时区启动或重新启动它；&lt;应用&gt;为名称、标识、ID
                                     或位置，参数交给应用的程序
  meridel takeover [on|off|toggle]   查看、开启、暂停或切换自动接管
  meridel start &lt;应用&gt; [--action 操作] -- [文件…]
                                     像桌面条目那样按应用的时区启动它，不退出任何程序
                                     （Meridel改道的桌面条目用它）
  meridel routes [--remove]          列出Meridel改道的桌面条目；--remove 删除它们并恢复
                                     原来的条目（卸载前用）
  meridel help                       显示本说明

未运行时，各命令先在托盘中启动Meridel（--no-start 时不启动）。
退出码：0 成功；1 Meridel拒绝或未能完成；2 用法有误；3 无法联系Meridel；4 没有这个应用；
5 名称可指多个应用；6 Meridel在应答前结束（启动可能已发生）。
</source>
        <translation>Usage:
  meridel                                    Open Meridel’s window (starts Meridel if not running)
  meridel open                               Same as above
  meridel list [--json] [--no-start]         List added applications: name, identifier, zone, state
                                             and processes (--identifiers: one identifier per line)
  meridel launch &lt;application&gt; [arguments…]  Launch or relaunch in its time zone. &lt;application&gt; is a
                                             name, identifier, ID or location; arguments go to it
  meridel takeover [on|off|toggle]           Show, turn on, pause or toggle automatic takeover
  meridel start &lt;application&gt; [--action ACTION] -- [files…]
                                             Start it in its time zone as its desktop entry would,
                                             quitting nothing (what Meridel’s routed entries run)
  meridel routes [--remove]                  List the desktop entries Meridel routes; --remove
                                             removes them and restores the originals (before
                                             uninstalling)
  meridel help                               Show this help

If Meridel is not running, commands first start it in the tray (unless --no-start is given).
Exit codes: 0 success; 1 Meridel refused or could not finish; 2 wrong usage; 3 Meridel unreachable;
4 no such application; 5 the name matches several applications; 6 Meridel ended before it
answered (the launch may have happened).
</translation>
    </message>
    <message>
        <source>start 需要一个应用：名称、标识、ID或位置。</source>
        <translation>start needs an application: a name, identifier, ID or location.</translation>
    </message>
    <message>
        <source>--action 需要启动项中一个操作的名称。</source>
        <translation>--action needs the name of one of the entry’s actions.</translation>
    </message>
    <message>
        <source>--bus-service 需要应用的会话总线名称。</source>
        <translation>--bus-service needs the application’s name on the session bus.</translation>
    </message>
    <message>
        <source>程序已启动，但未在会话总线上取得名称“%1”。</source>
        <translation>The program started but did not take the name “%1” on the session bus.</translation>
    </message>
</context>
<context>
    <name>Configuration</name>
    <message>
        <source>配置文件格式不正确，%1</source>
        <translation>The configuration file is not valid: %1</translation>
    </message>
    <message>
        <source>第 %1 行第 %2 列附近不是有效的 JSON。</source>
        <translation>The text near line %1, column %2 is not valid JSON.</translation>
    </message>
    <message>
        <source>文件中有超出范围的数值，不是有效的 JSON。</source>
        <translation>The file contains a number out of range, so it is not valid JSON.</translation>
    </message>
    <message>
        <source>文件的顶层应为对象。</source>
        <translation>The top level of the file should be an object.</translation>
    </message>
    <message>
        <source>缺少 %1。</source>
        <translation>%1 is missing.</translation>
    </message>
    <message>
        <source>version 应为整数。</source>
        <translation>version should be an integer.</translation>
    </message>
    <message>
        <source>applications 应为数组。</source>
        <translation>applications should be an array.</translation>
    </message>
    <message>
        <source>找不到用户的数据文件夹，无法确定配置文件的位置。</source>
        <translation>Could not find the user’s data folder, so the configuration file cannot be located.</translation>
    </message>
    <message>
        <source>；备份原文件失败：无法将“%1”拷贝为“%2”：%3。</source>
        <translation>; backing up the original file failed: could not copy “%1” to “%2”: %3.</translation>
    </message>
    <message>
        <source>；原文件已备份为 %1。</source>
        <translation>; the original file was backed up as %1.</translation>
    </message>
    <message>
        <source>配置文件版本 %1 暂不受支持。</source>
        <translation>Configuration file version %1 is not supported yet.</translation>
    </message>
    <message>
        <source>配置中存在重复应用：%1。</source>
        <translation>The configuration contains a duplicate application: %1.</translation>
    </message>
    <message>
        <source>配置中存在无效时区：%1。</source>
        <translation>The configuration contains an invalid time zone: %1.</translation>
    </message>
</context>
<context>
    <name>Desktop</name>
    <message>
        <source>请选择一个有效的应用（桌面启动项、AppImage 或 .app）。</source>
        <translation>Choose a valid application (a desktop entry, an AppImage or an .app).</translation>
    </message>
    <message>
        <source>请在系统设置的“日期与时间”中查看或调整时区。</source>
        <translation>Check or change the time zone under “Date &amp; Time” in the system settings.</translation>
    </message>
    <message>
        <source>打开系统的“日期与时间”设置，可在其中调整系统时区。</source>
        <translation>Open the system’s “Date &amp; Time” settings, where you can change the system time zone.</translation>
    </message>
    <message>
        <source>在文件管理器中显示</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>自动接管从应用菜单、终端或文件管理器发起的启动</source>
        <translation>Automatically take over launches from menus, terminals and file managers</translation>
    </message>
    <message>
        <source>时区覆盖只对新进程生效，不会修改系统时区。应用若使用服务器时间、独立后台服务或自己的时区设置，部分界面可能不受影响。</source>
        <translation>The time zone applies only to new processes and never changes the system time zone. If an application uses server time, a separate background service or its own time zone setting, parts of it may not be affected.</translation>
    </message>
    <message>
        <source>系统时区设置…</source>
        <translation>System Time Zone Settings…</translation>
    </message>
    <message>
        <source>选择微信、钉钉或其他应用</source>
        <translation>Choose WeChat, DingTalk or any other application</translation>
    </message>
</context>
<context>
    <name>Model</name>
    <message>
        <source>操作失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>未运行</source>
        <translation>Not running</translation>
    </message>
    <message>
        <source>已传入时区配置</source>
        <translation>Running in its time zone</translation>
    </message>
    <message>
        <source>需重新启动后接管</source>
        <translation>Needs a relaunch</translation>
    </message>
    <message>
        <source>正在安全退出…</source>
        <translation>Quitting safely…</translation>
    </message>
    <message>
        <source>正在启动…</source>
        <translation>Launching…</translation>
    </message>
    <message>
        <source>应用已移动或删除</source>
        <translation>Moved or deleted</translation>
    </message>
    <message>
        <source>读取配置失败：%1%2</source>
        <translation>Could not read the configuration: %1%2</translation>
    </message>
    <message>
        <source>保存配置失败：%1</source>
        <translation>Could not save the configuration: %1</translation>
    </message>
    <message>
        <source>应用正在启动或退出，请稍后再移除。</source>
        <translation>The application is launching or quitting. Try removing it again in a moment.</translation>
    </message>
    <message>
        <source>这个启动项与已添加的“%1”运行同一个程序，不能重复添加。</source>
        <translation>This launcher entry runs the same program as “%1”, which is already added, so it cannot be added again.</translation>
    </message>
    <message>
        <source>兼容模式目前仅支持钉钉和Meridel Probe。请关闭兼容模式后重试。</source>
        <translation>Compatibility mode currently supports only DingTalk and Meridel Probe. Turn off compatibility mode and try again.</translation>
    </message>
    <message>
        <source>找不到网页与日历兼容组件。请使用完整打包的新版Meridel，或关闭兼容模式后重试。应用尚未被退出。</source>
        <translation>The web and calendar compatibility component could not be found. Use a complete, up-to-date package of Meridel, or turn off compatibility mode and try again. The application was not asked to quit.</translation>
    </message>
    <message>
        <source>%1 拒绝退出。请先在应用内正常退出，再从Meridel启动。</source>
        <translation>%1 refused to quit. Quit it normally from within the application, then launch it from Meridel.</translation>
    </message>
    <message>
        <source>等待 %1 退出超时。请保存工作并手动退出，然后重试。</source>
        <translation>Timed out waiting for %1 to quit. Save your work, quit it yourself, then try again.</translation>
    </message>
    <message>
        <source>无法启动 %1：%2</source>
        <translation>Could not launch %1: %2</translation>
    </message>
    <message>
        <source>退出状态 %1</source>
        <translation>exit status %1</translation>
    </message>
    <message>
        <source>被信号 %1 终止</source>
        <translation>terminated by signal %1</translation>
    </message>
    <message>
        <source>%1 启动后随即退出（%2）。</source>
        <translation>%1 quit right after launching (%2).</translation>
    </message>
    <message>
        <source>错误输出可用“journalctl -t %1”查看。</source>
        <translation> Its error output can be read with “journalctl -t %1”.</translation>
    </message>
    <message>
        <source>错误输出记录在 %1。</source>
        <translation> Its error output was written to %1.</translation>
    </message>
    <message>
        <source>兼容模式已关闭；请重新启动应用，让已加载的兼容组件退出。</source>
        <translation>Compatibility mode is off; relaunch the application to unload the compatibility component it has loaded.</translation>
    </message>
    <message>
        <source>兼容模式未开启。基础托管仅传入时区配置，部分内嵌网页和日历可能仍使用其他时区。</source>
        <translation>Compatibility mode is off. Basic management only passes on the time zone setting, so some embedded web pages and calendars may still use another time zone.</translation>
    </message>
    <message>
        <source>正在按兼容模式重新启动，启动后将检查组件是否加载。</source>
        <translation>Relaunching in compatibility mode; once it has launched, Meridel will check that the component loaded.</translation>
    </message>
    <message>
        <source>兼容模式已配置，将在下次从Meridel启动时加载。</source>
        <translation>Compatibility mode is set up and will load the next time the application is launched from Meridel.</translation>
    </message>
    <message>
        <source>请按当前配置重新启动应用，兼容模式或时区的更改才能生效。</source>
        <translation>Relaunch the application with the current settings for the change of compatibility mode or time zone to take effect.</translation>
    </message>
    <message>
        <source>进程 %1：%2</source>
        <translation>Process %1: %2</translation>
    </message>
    <message>
        <source>兼容配置已传入，尚未收到组件加载确认。应用的安全限制可能阻止加载；这不代表网页时区已生效。</source>
        <translation>The compatibility settings were passed on, but no confirmation that the component loaded has arrived yet. The application’s security restrictions may prevent loading; this does not mean the web pages use the time zone.</translation>
    </message>
    <message>
        <source>兼容组件已加载，但报告异常：%1</source>
        <translation>The compatibility component loaded but reported a problem: %1</translation>
    </message>
    <message>
        <source>兼容组件已加载，尚未确认基础时区覆盖。</source>
        <translation>The compatibility component loaded but has not yet confirmed the basic time zone override.</translation>
    </message>
    <message>
        <source>兼容组件已加载并设置基础时区；当前版本尚未确认网页兼容接口。</source>
        <translation>The compatibility component loaded and set the basic time zone; the web compatibility interface is not yet confirmed for this version.</translation>
    </message>
    <message>
        <source>兼容组件已加载，等待应用创建网页进程池。请打开钉钉网页或日历后检查实际显示。</source>
        <translation>The compatibility component loaded and is waiting for the application to create a web process pool. Open a DingTalk web page or the calendar, then check what it shows.</translation>
    </message>
    <message>
        <source>兼容组件已加载，已向 %1 个网页进程池设置时区。具体网页和日历效果仍需在应用内确认；账户或服务器指定的时区可能不受影响。</source>
        <translation>The compatibility component loaded and set the time zone in web process pools (%1 so far). Check the web pages and calendar in the application to confirm the effect; time zones set by an account or a server may not be affected.</translation>
    </message>
</context>
<context>
    <name>Platform</name>
    <message>
        <source>偏好设置文件已损坏，已另存为 %1。</source>
        <translation>The preferences file was damaged and has been set aside as %1.</translation>
    </message>
    <message>
        <source>偏好设置文件已损坏，且无法另存；修改设置前原文件会保持不变。</source>
        <translation>The preferences file is damaged and could not be set aside; it will be left as it is until you change a setting.</translation>
    </message>
    <message>
        <source>找不到用户的配置文件夹，无法保存偏好设置。</source>
        <translation>Could not find the user’s configuration folder, so preferences cannot be saved.</translation>
    </message>
    <message>
        <source>无法使用文件夹“%1”：它是指向别处的符号链接。</source>
        <translation>Cannot use the folder “%1”: it is a symbolic link to somewhere else.</translation>
    </message>
    <message>
        <source>无法使用文件夹“%1”：它属于其他用户。</source>
        <translation>Cannot use the folder “%1”: it belongs to another user.</translation>
    </message>
    <message>
        <source>用户</source>
        <translation>User</translation>
    </message>
    <message>
        <source>系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>程序的路径必须是绝对路径。</source>
        <translation>The program’s path must be absolute.</translation>
    </message>
    <message>
        <source>程序的路径含有控制字符，无法写入启动项。</source>
        <translation>The program’s path contains control characters and cannot be written to a launcher entry.</translation>
    </message>
    <message>
        <source>这个文件不是可以运行的程序。</source>
        <translation>This file is not a program that can be run.</translation>
    </message>
    <message>
        <source>无法创建启动项文件夹：%1</source>
        <translation>Could not create the folder for launcher entries: %1</translation>
    </message>
    <message>
        <source>无法写入启动项：%1</source>
        <translation>Could not write the launcher entry: %1</translation>
    </message>
    <message>
        <source>无法为这个程序找到可用的启动项文件名。</source>
        <translation>Could not find a free file name for this program’s launcher entry.</translation>
    </message>
    <message>
        <source>找不到用户的配置文件夹。</source>
        <translation>Could not find the user’s configuration folder.</translation>
    </message>
    <message>
        <source>无法创建自启动文件夹：%1</source>
        <translation>Could not create the autostart folder: %1</translation>
    </message>
    <message>
        <source>无法写入自启动项：%1</source>
        <translation>Could not write the autostart entry: %1</translation>
    </message>
    <message>
        <source>无法删除自启动项：%1</source>
        <translation>Could not remove the autostart entry: %1</translation>
    </message>
    <message>
        <source>让指定应用使用独立时区</source>
        <translation>Give chosen applications a time zone of their own</translation>
    </message>
    <message>
        <source>这个启动项没有可以运行的命令。</source>
        <translation>This launcher entry has no command to run.</translation>
    </message>
    <message>
        <source>应用的 Info.plist 没有指明可执行文件。</source>
        <translation>The application’s Info.plist does not name an executable.</translation>
    </message>
    <message>
        <source>这个启动项没有名为“%1”的操作。</source>
        <translation>This entry has no action named “%1”.</translation>
    </message>
    <message>
        <source>桌面会以这个条目 ID 启动另一个条目：%1</source>
        <translation>the desktop starts another entry by this ID: %1</translation>
    </message>
    <message>
        <source>找不到这个应用的会话总线服务“%1”。</source>
        <translation>This application has no session bus service “%1”.</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>第 %1 个应用</source>
        <translation>Application %1</translation>
    </message>
    <message>
        <source>%1不是对象。</source>
        <translation>%1 is not an object.</translation>
    </message>
    <message>
        <source>%1缺少 %2。</source>
        <translation>%1 lacks %2.</translation>
    </message>
    <message>
        <source>%1的 %2 应为布尔值。</source>
        <translation>%2 of %1 should be true or false.</translation>
    </message>
    <message>
        <source>%1的 %2 应为文本。</source>
        <translation>%2 of %1 should be text.</translation>
    </message>
    <message>
        <source>%1的 %2 不是有效的 UUID：%3。</source>
        <translation>%2 of %1 is not a valid UUID: %3.</translation>
    </message>
    <message>
        <source>%1的 %2 不是有效的日期：%3。</source>
        <translation>%2 of %1 is not a valid date: %3.</translation>
    </message>
    <message>
        <source>这个应用没有 Bundle Identifier，无法可靠地监控运行状态。</source>
        <translation>This application has no Bundle Identifier, so its run state cannot be followed reliably.</translation>
    </message>
    <message>
        <source>Meridel不能把自己添加为受管应用。</source>
        <translation>Meridel cannot add itself as a managed application.</translation>
    </message>
    <message>
        <source>找不到这个应用，可能已被移动或删除。</source>
        <translation>This application cannot be found; it may have been moved or deleted.</translation>
    </message>
    <message>
        <source>所选时区无效。</source>
        <translation>The chosen time zone is not valid.</translation>
    </message>
</context>
<context>
    <name>SystemError</name>
    <message>
        <source>没有权限</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>不允许此操作</source>
        <translation>Operation not permitted</translation>
    </message>
    <message>
        <source>文件或文件夹不存在</source>
        <translation>No such file or folder</translation>
    </message>
    <message>
        <source>路径中的某一项不是文件夹</source>
        <translation>A part of the path is not a folder</translation>
    </message>
    <message>
        <source>这是一个文件夹</source>
        <translation>It is a folder</translation>
    </message>
    <message>
        <source>已存在同名的项目</source>
        <translation>An item with the same name already exists</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>超出磁盘配额</source>
        <translation>Disk quota exceeded</translation>
    </message>
    <message>
        <source>文件系统为只读</source>
        <translation>The file system is read-only</translation>
    </message>
    <message>
        <source>读写时发生输入输出错误</source>
        <translation>An input/output error occurred while reading or writing</translation>
    </message>
    <message>
        <source>文件名过长</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <source>符号链接层数过多</source>
        <translation>Too many levels of symbolic links</translation>
    </message>
    <message>
        <source>文件过大</source>
        <translation>File too large</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Not enough memory</translation>
    </message>
    <message>
        <source>不是可以运行的程序格式</source>
        <translation>Not a program format that can be run</translation>
    </message>
    <message>
        <source>系统错误 %1（%2）</source>
        <translation>System error %1 (%2)</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>read</translation>
    </message>
    <message>
        <source>创建文件夹</source>
        <translation>create the folder</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>write</translation>
    </message>
    <message>
        <source>设置权限</source>
        <translation>set permissions on</translation>
    </message>
    <message>
        <source>无法%1“%2”：%3。</source>
        <translation>Could not %1 “%2”: %3.</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>移除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>退出Meridel</source>
        <translation>Quit Meridel</translation>
    </message>
    <message>
        <source>添加应用…</source>
        <translation>Add Application…</translation>
    </message>
    <message>
        <source>添加应用</source>
        <translation>Add Application</translation>
    </message>
    <message>
        <source>刷新运行状态</source>
        <translation>Refresh Run States</translation>
    </message>
    <message>
        <source>系统时区设置</source>
        <translation>System Time Zone Settings</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>工具栏</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>按配置时区启动</source>
        <translation>Launch in Configured Zone</translation>
    </message>
    <message>
        <source>登录时启动</source>
        <translation>Start at Login</translation>
    </message>
    <message>
        <source>打开设置…</source>
        <translation>Open Settings…</translation>
    </message>
    <message>
        <source>正在运行 · 自动接管已开启</source>
        <translation>Running · automatic takeover on</translation>
    </message>
    <message>
        <source>正在运行 · 自动接管已暂停</source>
        <translation>Running · automatic takeover paused</translation>
    </message>
    <message>
        <source>自动接管服务</source>
        <translation>Automatic Takeover Service</translation>
    </message>
    <message>
        <source>还没有添加应用</source>
        <translation>No Applications Added Yet</translation>
    </message>
    <message>
        <source>重新启动</source>
        <translation>Relaunch</translation>
    </message>
    <message>
        <source>启动</source>
        <translation>Launch</translation>
    </message>
    <message>
        <source>打开设置</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>受管应用</source>
        <translation>Managed Applications</translation>
    </message>
    <message>
        <source>返回受管应用</source>
        <translation>Back to Managed Applications</translation>
    </message>
    <message>
        <source>还没有受管应用</source>
        <translation>No managed applications yet</translation>
    </message>
    <message>
        <source>添加后，从这里按单独配置的时区启动。</source>
        <translation>Once added, applications launch from here in their own time zones.</translation>
    </message>
    <message>
        <source>接管服务</source>
        <translation>Takeover service</translation>
    </message>
    <message>
        <source>接管服务已开启</source>
        <translation>Takeover service is on</translation>
    </message>
    <message>
        <source>接管服务已暂停</source>
        <translation>Takeover service is paused</translation>
    </message>
    <message>
        <source>系统时区：%1</source>
        <translation>System time zone: %1</translation>
    </message>
    <message>
        <source>给指定应用一枚独立时钟</source>
        <translation>Give chosen applications a clock of their own</translation>
    </message>
    <message>
        <source>添加第一个应用</source>
        <translation>Add Your First Application</translation>
    </message>
    <message>
        <source>配置 Asia/Shanghai 等 IANA 时区</source>
        <translation>Set an IANA time zone such as Asia/Shanghai</translation>
    </message>
    <message>
        <source>从窗口或菜单栏按该时区启动</source>
        <translation>Launch it in that zone from the window or the tray</translation>
    </message>
    <message>
        <source>系统继续使用 %1，
只有你添加并通过这里启动的应用使用单独时区。</source>
        <translation>The system keeps using %1;
only the applications you add and launch from here get a time zone of their own.</translation>
    </message>
    <message>
        <source>开启或关闭后需重新启动应用。兼容组件仅在所选应用中加载，尝试覆盖基础时间与内嵌网页的时区。应用更新后可能需要关闭此模式。</source>
        <translation>Relaunch the application after turning this on or off. The compatibility component is loaded only into this application and tries to override the time zone of its basic time functions and embedded web pages. You may need to turn this mode off after the application updates.</translation>
    </message>
    <message>
        <source>仅删除时区配置，不会卸载应用。若应用正在运行，本次进程会保持原时区直到退出。</source>
        <translation>Only the time zone setting is removed; the application is not uninstalled. If it is running, it keeps its current time zone until it quits.</translation>
    </message>
    <message>
        <source>沙盒应用不支持兼容模式。</source>
        <translation>Compatibility mode is not available for sandboxed applications.</translation>
    </message>
    <message>
        <source>配置时区的当前时间</source>
        <translation>Current time in the configured time zone</translation>
    </message>
    <message>
        <source>时区</source>
        <translation>Time Zone</translation>
    </message>
    <message>
        <source>更改时区</source>
        <translation>Change Time Zone</translation>
    </message>
    <message>
        <source>更改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>启动方式</source>
        <translation>Launching</translation>
    </message>
    <message>
        <source>检测到普通启动后，先请求应用安全退出，再按配置时区重新启动。</source>
        <translation>When an ordinary launch is detected, Meridel asks the application to quit safely, then relaunches it in the configured time zone.</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>清除搜索</source>
        <translation>Clear Search</translation>
    </message>
    <message>
        <source>显示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>移除这项配置</source>
        <translation>Remove this configuration</translation>
    </message>
    <message>
        <source>移除…</source>
        <translation>Remove…</translation>
    </message>
    <message>
        <source>退出并重新启动</source>
        <translation>Quit and Relaunch</translation>
    </message>
    <message>
        <source>按此时区启动</source>
        <translation>Launch in This Time Zone</translation>
    </message>
    <message>
        <source>应用 ID</source>
        <translation>Application ID</translation>
    </message>
    <message>
        <source>Bundle ID</source>
        <translation>Bundle ID</translation>
    </message>
    <message>
        <source>钉钉网页与日历兼容模式（实验性）</source>
        <translation>DingTalk web and calendar compatibility mode (experimental)</translation>
    </message>
    <message>
        <source>网页与日历兼容模式（实验性）</source>
        <translation>Web and calendar compatibility mode (experimental)</translation>
    </message>
    <message>
        <source>移除 %1？</source>
        <translation>Remove %1?</translation>
    </message>
    <message>
        <source>已添加</source>
        <translation>Added</translation>
    </message>
    <message>
        <source>（已添加）</source>
        <translation> (added)</translation>
    </message>
    <message>
        <source>选择要单独设置时区的应用</source>
        <translation>Choose an application to give its own time zone</translation>
    </message>
    <message>
        <source>搜索应用</source>
        <translation>Search applications</translation>
    </message>
    <message>
        <source>目标应用需要从Meridel启动，时区配置才会生效。</source>
        <translation>The time zone takes effect only when the application is launched from Meridel.</translation>
    </message>
    <message>
        <source>正在读取已安装的应用…</source>
        <translation>Reading installed applications…</translation>
    </message>
    <message>
        <source>从文件添加…</source>
        <translation>Add from File…</translation>
    </message>
    <message>
        <source>没有找到已安装的应用</source>
        <translation>No installed applications found</translation>
    </message>
    <message>
        <source>没有符合搜索的应用</source>
        <translation>No applications match the search</translation>
    </message>
    <message>
        <source>找不到用户的数据文件夹。</source>
        <translation>Could not find the user’s data folder.</translation>
    </message>
    <message>
        <source>所有文件 (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>桌面启动项 (*.desktop)</source>
        <translation>Desktop entries (*.desktop)</translation>
    </message>
    <message>
        <source>AppImage (*.AppImage *.appimage)</source>
        <translation>AppImages (*.AppImage *.appimage)</translation>
    </message>
    <message>
        <source>没有匹配的时区</source>
        <translation>No matching time zones</translation>
    </message>
    <message>
        <source>可搜索城市、地区或 IANA 时区标识符。</source>
        <translation>Search by city, region or IANA time zone identifier.</translation>
    </message>
    <message>
        <source>选择时区</source>
        <translation>Choose Time Zone</translation>
    </message>
    <message>
        <source>搜索北京、Shanghai 或 UTC+08</source>
        <translation>Search Beijing, Shanghai or UTC+08</translation>
    </message>
    <message>
        <source>无法打开系统时区设置</source>
        <translation>Could not open the system time zone settings</translation>
    </message>
    <message>
        <source>没有名为“%1”的应用。请用 meridel list 查看已添加的应用。</source>
        <translation>There is no application called “%1”. Run meridel list to see the added applications.</translation>
    </message>
    <message>
        <source>“%1”可指多个应用：%2。请改用标识或 ID。</source>
        <translation>“%1” could mean several applications: %2. Use an identifier or ID instead.</translation>
    </message>
    <message>
        <source>%1 正在启动或退出，请稍后再试。</source>
        <translation>%1 is launching or quitting. Try again in a moment.</translation>
    </message>
    <message>
        <source>本次运行已切换，但这项设置未能保存，下次启动 Meridel 时不会保留：%1</source>
        <translation>Switched for this run, but the setting could not be saved, so Meridel will not keep it at its next start: %1</translation>
    </message>
    <message>
        <source>%1 已被移除。</source>
        <translation>%1 has been removed.</translation>
    </message>
    <message>
        <source>正在接管 %1 的启动：按 %2 重新启动。</source>
        <translation>Taking over the launch of %1: relaunching it in %2.</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>从菜单、文件管理器或其他程序通过桌面条目发起的启动，会直接按配置时区启动，无需退出再重新启动。</source>
        <translation>Starts through its desktop entry (from a menu, a file manager or another program) open it in the configured time zone directly, without quitting and starting again.</translation>
    </message>
    <message>
        <source>普通启动会被接管。</source>
        <translation>Ordinary launches are taken over.</translation>
    </message>
    <message>
        <source>普通启动会被接管：它不是桌面条目，启动无法直接改道。</source>
        <translation>Ordinary launches are taken over: it is not a desktop entry, so its starts cannot be routed directly.</translation>
    </message>
    <message>
        <source>普通启动会被接管：你自己保存了这个应用的桌面条目，Meridel 不会擅自改动它。</source>
        <translation>Ordinary launches are taken over: you keep your own desktop entry for this application, which Meridel does not change unless you ask.</translation>
    </message>
    <message>
        <source>普通启动会被接管：桌面条目无法改道（%1）。</source>
        <translation>Ordinary launches are taken over: the desktop entry cannot be routed (%1).</translation>
    </message>
    <message>
        <source>普通启动保持系统时区，不会被接管。</source>
        <translation>Ordinary launches keep the system time zone and are not taken over.</translation>
    </message>
    <message>
        <source>改道我的条目</source>
        <translation>Route My Entry</translation>
    </message>
    <message>
        <source>让 Meridel 的条目代替你的桌面条目，使启动直接按配置时区进行；你的条目会保存副本，停止接管或移除应用时原样恢复。</source>
        <translation>Let Meridel’s entry stand in for your desktop entry, so that starts open in the configured time zone directly; a copy of your entry is kept and put back as it was when the takeover stops or the application is removed.</translation>
    </message>
</context>
</TS>
