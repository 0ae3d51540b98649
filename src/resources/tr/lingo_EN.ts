<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>DevCardDialog</name>
    <message>
        <source>主耳机</source>
        <translation>Master Headset</translation>
    </message>
    <message>
        <source>从耳机</source>
        <translation>Slave Headset</translation>
    </message>
    <message>
        <source>升级固件版本为</source>
        <translation>Upgrade the firmware version to </translation>
    </message>
    <message>
        <source>升级失败！是否重新升级？</source>
        <translation>Upgrade failed! whether to upgrade again?</translation>
    </message>
    <message>
        <source>否</source>
        <translation>NO</translation>
    </message>
    <message>
        <source>固件版本：</source>
        <translation>Firmware version:</translation>
    </message>
    <message>
        <source>将耳机设置为主耳机？</source>
        <translation>Set the device as the master headset?</translation>
    </message>
    <message>
        <source>将耳机设置为从耳机？</source>
        <translation>Set the device as the slave headset?</translation>
    </message>
    <message>
        <source>当前为最新版本</source>
        <translation>Currently the latest version</translation>
    </message>
    <message>
        <source>当前固件版本为</source>
        <translation>The current firmware version is </translation>
    </message>
    <message>
        <source>是</source>
        <translation>YES</translation>
    </message>
    <message>
        <source>是否需要升级？</source>
        <translation>Does it need to be upgraded?</translation>
    </message>
    <message>
        <source>最新固件版本为</source>
        <translation>The latest firmware version is </translation>
    </message>
    <message>
        <source>有更新：</source>
        <translation>Latest version:</translation>
    </message>
    <message>
        <source>设备类型未知，请选择！</source>
        <translation>Unknown device type, please select:</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>正在退出</source>
        <translation>Exiting</translation>
    </message>
    <message>
        <source>点击屏幕扫描</source>
        <translation>Please click to start scanning</translation>
    </message>
    <message>
        <source>请连接设备</source>
        <translation>Please connect the device</translation>
    </message>
</context>
<context>
    <name>SettingsFileDialog</name>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>设置未能保存：磁盘空间已满。请腾出空间后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>The settings could not be saved: the disk is full. Free some room and press Save again, or press Quit to keep the settings as they were. Your text is still in the editor.</translation>
    </message>
    <message>
        <source>设置未能保存：程序无权读取 %1。请将其设为可读后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>The settings could not be saved: the program may not read %1. Make it readable and press Save again, or press Quit to keep the settings as they were. Your text is still in the editor.</translation>
    </message>
    <message>
        <source>设置未能保存：程序无权写入 %1。请将其设为可写后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>The settings could not be saved: the program may not write %1. Make it writable and press Save again, or press Quit to keep the settings as they were. Your text is still in the editor.</translation>
    </message>
    <message>
        <source>设置未能保存：文件夹 %1 不存在。请创建该文件夹后再按“保存”，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>The settings could not be saved: there is no folder %1. Create it and press Save again, or press Quit to keep the settings as they were. Your text is still in the editor.</translation>
    </message>
    <message>
        <source>设置未能保存（debuglog.txt 中记录了未能写入的文件）。可再按“保存”重试，或按“取消”保留原来的设置。编辑的内容仍在窗口中。</source>
        <translation>The settings could not be saved (debuglog.txt names the file that could not be written). Press Save to try again, or press Quit to keep the settings as they were. Your text is still in the editor.</translation>
    </message>
</context>
</TS>
