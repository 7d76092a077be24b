<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Status</name>
    <message numerus="yes">
        <source>%n directory(ies)</source>
        <extracomment>After &quot;in&quot;: &quot;Listed 5 files in 2 directories&quot;.</extracomment>
        <translation>
            <numerusform>%n папке</numerusform>
            <numerusform>%n папках</numerusform>
            <numerusform>%n папках</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n written</source>
        <translation>
            <numerusform>записан %n</numerusform>
            <numerusform>записано %n</numerusform>
            <numerusform>записано %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n rewritten</source>
        <translation>
            <numerusform>перезаписан %n</numerusform>
            <numerusform>перезаписано %n</numerusform>
            <numerusform>перезаписано %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n untouched</source>
        <translation>
            <numerusform>не тронут %n</numerusform>
            <numerusform>не тронуто %n</numerusform>
            <numerusform>не тронуто %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n would be written</source>
        <translation>
            <numerusform>будет записан %n</numerusform>
            <numerusform>будет записано %n</numerusform>
            <numerusform>будет записано %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n would be rewritten</source>
        <translation>
            <numerusform>будет перезаписан %n</numerusform>
            <numerusform>будет перезаписано %n</numerusform>
            <numerusform>будет перезаписано %n</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n ошибка</numerusform>
            <numerusform>%n ошибки</numerusform>
            <numerusform>%n ошибок</numerusform>
        </translation>
    </message>
    <message>
        <source>No MP3 files found</source>
        <translation>Файлы MP3 не найдены</translation>
    </message>
    <message numerus="yes">
        <source>Listed %n file(s)</source>
        <translation>
            <numerusform>Найден %n файл</numerusform>
            <numerusform>Найдено %n файла</numerusform>
            <numerusform>Найдено %n файлов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Listed %n file(s) in %1</source>
        <translation>
            <numerusform>Найден %n файл в %1</numerusform>
            <numerusform>Найдено %n файла в %1</numerusform>
            <numerusform>Найдено %n файлов в %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n could not be read</source>
        <translation>
            <numerusform>%n не удалось прочитать</numerusform>
            <numerusform>%n не удалось прочитать</numerusform>
            <numerusform>%n не удалось прочитать</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n folder(s) could not be listed</source>
        <translation>
            <numerusform>%n папку не удалось открыть</numerusform>
            <numerusform>%n папки не удалось открыть</numerusform>
            <numerusform>%n папок не удалось открыть</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Renamed %1 of %n file(s)</source>
        <translation>
            <numerusform>Переименовано %1 из %n файла</numerusform>
            <numerusform>Переименовано %1 из %n файлов</numerusform>
            <numerusform>Переименовано %1 из %n файлов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Moved %1 of %n file(s)</source>
        <translation>
            <numerusform>Перемещено %1 из %n файла</numerusform>
            <numerusform>Перемещено %1 из %n файлов</numerusform>
            <numerusform>Перемещено %1 из %n файлов</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Processed %n file(s): %1</source>
        <translation>
            <numerusform>Обработан %n файл: %1</numerusform>
            <numerusform>Обработано %n файла: %1</numerusform>
            <numerusform>Обработано %n файлов: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %n file(s): %1</source>
        <translation>
            <numerusform>Проверен %n файл: %1</numerusform>
            <numerusform>Проверено %n файла: %1</numerusform>
            <numerusform>Проверено %n файлов: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n unchanged</source>
        <translation>
            <numerusform>%n без изменений</numerusform>
            <numerusform>%n без изменений</numerusform>
            <numerusform>%n без изменений</numerusform>
        </translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>остановлено</translation>
    </message>
    <message>
        <source>nothing was moved</source>
        <translation>ничего не перемещено</translation>
    </message>
    <message>
        <source>renamed</source>
        <translation>переименован</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>без изменений</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>ошибка</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>не читается</translation>
    </message>
    <message>
        <source>moved</source>
        <translation>перемещён</translation>
    </message>
    <message>
        <source>written</source>
        <translation>записан</translation>
    </message>
    <message>
        <source>rewritten</source>
        <translation>перезаписан</translation>
    </message>
    <message>
        <source>untouched</source>
        <translation>не тронут</translation>
    </message>
    <message>
        <source>the new name is empty</source>
        <translation>новое имя пустое</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a usable file name</source>
        <translation>«%1» не может быть именем файла</translation>
    </message>
    <message>
        <source>no tag, and no tag to add</source>
        <translation>тегов нет, и добавлять нечего</translation>
    </message>
    <message numerus="yes">
        <source>%n name(s) taken</source>
        <translation>
            <numerusform>%n имя занято</numerusform>
            <numerusform>%n имени заняты</numerusform>
            <numerusform>%n имён заняты</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n file(s) with losses</source>
        <translation>
            <numerusform>%n файл с потерями</numerusform>
            <numerusform>%n файла с потерями</numerusform>
            <numerusform>%n файлов с потерями</numerusform>
        </translation>
    </message>
    <message>
        <source>name taken</source>
        <translation>имя занято</translation>
    </message>
    <message numerus="yes">
        <source>%n empty folder(s) removed</source>
        <translation>
            <numerusform>%n пустая папка удалена</numerusform>
            <numerusform>%n пустые папки удалены</numerusform>
            <numerusform>%n пустых папок удалено</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n would fail</source>
        <translation>
            <numerusform>%n завершится ошибкой</numerusform>
            <numerusform>%n завершатся ошибкой</numerusform>
            <numerusform>%n завершатся ошибкой</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n new name(s) do(es) not end in &quot;.mp3&quot;</source>
        <translation>
            <numerusform>%n новое имя не оканчивается на «.mp3»</numerusform>
            <numerusform>%n новых имени не оканчиваются на «.mp3»</numerusform>
            <numerusform>%n новых имён не оканчиваются на «.mp3»</numerusform>
        </translation>
    </message>
    <message>
        <source>&quot;%1&quot; in the template is not a placeholder</source>
        <translation>«%1» в шаблоне — не подстановка</translation>
    </message>
    <message>
        <source>would fail</source>
        <translation>будет ошибка</translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>и ещё %n</numerusform>
            <numerusform>и ещё %n</numerusform>
            <numerusform>и ещё %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TagCodePage</name>
    <message>
        <source>Latin-1</source>
        <translation>Latin-1</translation>
    </message>
    <message>
        <source>Central European</source>
        <translation>центральноевропейская</translation>
    </message>
    <message>
        <source>Cyrillic</source>
        <translation>кириллица</translation>
    </message>
    <message>
        <source>Western European</source>
        <translation>западноевропейская</translation>
    </message>
    <message>
        <source>Greek</source>
        <translation>греческая</translation>
    </message>
    <message>
        <source>Turkish</source>
        <translation>турецкая</translation>
    </message>
    <message>
        <source>Hebrew</source>
        <translation>иврит</translation>
    </message>
    <message>
        <source>Arabic</source>
        <translation>арабская</translation>
    </message>
    <message>
        <source>Baltic</source>
        <translation>балтийская</translation>
    </message>
    <message>
        <source>Vietnamese</source>
        <translation>вьетнамская</translation>
    </message>
    <message>
        <source>automatic</source>
        <translation>автоматически</translation>
    </message>
    <message>
        <source>ID3v1 texts: %1</source>
        <translation>Тексты ID3v1: %1</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Автоматически</translation>
    </message>
</context>
<context>
    <name>about.layout</name>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Sorvane version 2.9</source>
        <translation>Sorvane, версия 2.9</translation>
    </message>
    <message>
        <source>Copyright © 2001-2026 Harnwell</source>
        <translation>© 2001-2026 Harnwell</translation>
    </message>
    <message>
        <source>Based on:</source>
        <translation>Основана на:</translation>
    </message>
    <message>
        <source>Realised with:</source>
        <translation>Создана с помощью:</translation>
    </message>
    <message>
        <source>Homepage:</source>
        <translation>Домашняя страница:</translation>
    </message>
    <message>
        <source>https://www.harnwell.example/sorvane/</source>
        <translation>https://www.harnwell.example/sorvane/</translation>
    </message>
    <message>
        <source>Tag text code page</source>
        <translation>Кодировка текстов в тегах</translation>
    </message>
</context>
<context>
    <name>app::CAboutPage</name>
    <message>
        <source>Compiled on %1 at %2</source>
        <translation>Собрано %1 в %2</translation>
    </message>
    <message>
        <source>a C++20 compiler</source>
        <translation>компилятор C++20</translation>
    </message>
    <message>
        <source>Qt %1 Widgets and %2</source>
        <translation>Qt %1 Widgets и %2</translation>
    </message>
</context>
<context>
    <name>app::CHistoryPage</name>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Задание</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Папка</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Файлы</translation>
    </message>
    <message>
        <source>Rename Files</source>
        <translation>Переименование</translation>
    </message>
    <message>
        <source>Toss Files</source>
        <translation>Сортировка</translation>
    </message>
    <message>
        <source>Change Tags</source>
        <translation>Теги</translation>
    </message>
    <message>
        <source>Undo of job %1</source>
        <translation>Отмена задания %1</translation>
    </message>
    <message>
        <source>%1 (running)</source>
        <translation>%1 (выполняется)</translation>
    </message>
    <message>
        <source>%1 (undone)</source>
        <translation>%1 (отменено)</translation>
    </message>
    <message>
        <source>%1 (interrupted)</source>
        <translation>%1 (прервано)</translation>
    </message>
    <message>
        <source>No jobs in the journal</source>
        <translation>В журнале нет заданий</translation>
    </message>
    <message>
        <source>Nothing to undo</source>
        <translation>Нечего отменять</translation>
    </message>
    <message>
        <source>Restored %1 of %2 files</source>
        <translation>Восстановлено файлов: %1 из %2</translation>
    </message>
    <message>
        <source>; %1 skipped</source>
        <translation>; пропущено: %1</translation>
    </message>
    <message>
        <source>; %1 failed</source>
        <translation>; ошибок: %1</translation>
    </message>
    <message>
        <source>; stopped</source>
        <translation>; остановлено</translation>
    </message>
    <message>
        <source>Choose a job to undo</source>
        <translation>Выберите задание для отмены</translation>
    </message>
    <message>
        <source>Undoing job %1...</source>
        <translation>Отмена задания %1...</translation>
    </message>
    <message>
        <source>Nothing was changed: %1</source>
        <translation>Ничего не изменено: %1</translation>
    </message>
</context>
<context>
    <name>app::CMainDlg</name>
    <message>
        <source>Sorvane - Copyright © 2001-2026 Harnwell</source>
        <translation>Sorvane - © 2001-2026 Harnwell</translation>
    </message>
</context>
<context>
    <name>app::Journal</name>
    <message>
        <source>Nothing was changed: %1</source>
        <translation>Ничего не изменено: %1</translation>
    </message>
    <message numerus="yes">
        <source>; first recovered %n file an interrupted run left half done</source>
        <translation>
            <numerusform>; сначала восстановлен %n файл, недоделанный прерванным запуском</numerusform>
            <numerusform>; сначала восстановлены %n файла, недоделанные прерванным запуском</numerusform>
            <numerusform>; сначала восстановлено %n файлов, недоделанных прерванным запуском</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; first recovered %n files an interrupted run left half done</source>
        <translation>
            <numerusform>; сначала восстановлен %n файл, недоделанный прерванным запуском</numerusform>
            <numerusform>; сначала восстановлены %n файла, недоделанные прерванным запуском</numerusform>
            <numerusform>; сначала восстановлено %n файлов, недоделанных прерванным запуском</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; could not recover %n file an interrupted run left half done: %1</source>
        <translation>
            <numerusform>; не удалось восстановить %n файл, недоделанный прерванным запуском: %1</numerusform>
            <numerusform>; не удалось восстановить %n файла, недоделанные прерванным запуском: %1</numerusform>
            <numerusform>; не удалось восстановить %n файлов, недоделанных прерванным запуском: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; could not recover %n files an interrupted run left half done: %1</source>
        <translation>
            <numerusform>; не удалось восстановить %n файл, недоделанный прерванным запуском: %1</numerusform>
            <numerusform>; не удалось восстановить %n файла, недоделанные прерванным запуском: %1</numerusform>
            <numerusform>; не удалось восстановить %n файлов, недоделанных прерванным запуском: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>changetags.layout</name>
    <message>
        <source>Change Tags</source>
        <translation>Теги</translation>
    </message>
    <message>
        <source>Tag Conversion</source>
        <translation>Преобразование тегов</translation>
    </message>
    <message>
        <source>Add ID3v1.1 tag if absent</source>
        <translation>Добавить ID3v1.1, если нет</translation>
    </message>
    <message>
        <source>Add ID3v2 tag if absent</source>
        <translation>Добавить ID3v2, если нет</translation>
    </message>
    <message>
        <source>Set ID3v2 version to</source>
        <translation>Версия ID3v2:</translation>
    </message>
    <message>
        <source>Tag Changes</source>
        <translation>Изменение тегов</translation>
    </message>
    <message>
        <source>Artist:</source>
        <translation>Артист:</translation>
    </message>
    <message>
        <source>Album:</source>
        <translation>Альбом:</translation>
    </message>
    <message>
        <source>Song name:</source>
        <translation>Название:</translation>
    </message>
    <message>
        <source>Year:</source>
        <translation>Год:</translation>
    </message>
    <message>
        <source>Comment:</source>
        <translation>Комментарий:</translation>
    </message>
    <message>
        <source>Composer:</source>
        <translation>Композитор:</translation>
    </message>
    <message>
        <source>Orig. artist:</source>
        <translation>Ориг. артист:</translation>
    </message>
    <message>
        <source>Copyright:</source>
        <translation>Копирайт:</translation>
    </message>
    <message>
        <source>URL:</source>
        <translation>URL:</translation>
    </message>
    <message>
        <source>Encoded by:</source>
        <translation>Кодировщик:</translation>
    </message>
    <message>
        <source>Process</source>
        <translation>Выполнить</translation>
    </message>
    <message>
        <source>Genre:</source>
        <translation>Жанр:</translation>
    </message>
    <message>
        <source>Change:</source>
        <translation>Задать:</translation>
    </message>
    <message>
        <source>Clear:</source>
        <translation>Убрать:</translation>
    </message>
    <message>
        <source>Static</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>(obsolete tags would be upgraded)</source>
        <translation>(старые теги будут обновлены)</translation>
    </message>
</context>
<context>
    <name>history.layout</name>
    <message>
        <source>History</source>
        <translation>История</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Отменить</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
</context>
<context>
    <name>pages::CChangeTags</name>
    <message>
        <source>Not specified (Leave)</source>
        <translation>Не задан (оставить)</translation>
    </message>
    <message>
        <source>Not specified (Clear)</source>
        <translation>Не задан (убрать)</translation>
    </message>
    <message>
        <source>%1: failed</source>
        <translation>%1: ошибка</translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>и ещё %n</numerusform>
            <numerusform>и ещё %n</numerusform>
            <numerusform>и ещё %n</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 lost: %2</source>
        <translation>%1 потеряно: %2</translation>
    </message>
    <message numerus="yes">
        <source>and %n more files with losses</source>
        <translation>
            <numerusform>и ещё %n файл с потерями</numerusform>
            <numerusform>и ещё %n файла с потерями</numerusform>
            <numerusform>и ещё %n файлов с потерями</numerusform>
        </translation>
    </message>
    <message>
        <source>with its subfolders</source>
        <translation>с подпапками</translation>
    </message>
    <message>
        <source>without subfolders</source>
        <translation>без подпапок</translation>
    </message>
</context>
<context>
    <name>pages::CRenameFilesDlg</name>
    <message>
        <source>Select Folder:</source>
        <translation>Выберите папку:</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Результат</translation>
    </message>
    <message>
        <source>failed: %1</source>
        <translation>ошибка: %1</translation>
    </message>
    <message>
        <source>could not be read: %1</source>
        <translation>не удалось прочитать: %1</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>New name</source>
        <translation>Новое имя</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Папка</translation>
    </message>
    <message>
        <source>name taken by %1</source>
        <translation>имя занято: %1</translation>
    </message>
    <message>
        <source>would fail: %1</source>
        <translation>будет ошибка: %1</translation>
    </message>
</context>
<context>
    <name>pages::CTossPage</name>
    <message>
        <source>failed: %1</source>
        <translation>ошибка: %1</translation>
    </message>
    <message>
        <source>%1: could not be read: %2</source>
        <translation>%1: не удалось прочитать: %2</translation>
    </message>
    <message>
        <source>name taken by %1</source>
        <translation>имя занято: %1</translation>
    </message>
    <message>
        <source>would fail: %1</source>
        <translation>будет ошибка: %1</translation>
    </message>
</context>
<context>
    <name>rename.layout</name>
    <message>
        <source>Rename Files</source>
        <translation>Переименование</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>Путь:</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Обзор...</translation>
    </message>
    <message>
        <source>Recurse subdirectories</source>
        <translation>Включая подпапки</translation>
    </message>
    <message>
        <source>Save preset</source>
        <translation>Запомнить</translation>
    </message>
    <message>
        <source>Use Translit</source>
        <translation>Транслит</translation>
    </message>
    <message>
        <source>Name style</source>
        <translation>Шаблон имени</translation>
    </message>
    <message>
        <source>%1 - Artist
%2 - Album
%3 - Title</source>
        <translation>%1 - Артист
%2 - Альбом
%3 - Название</translation>
    </message>
    <message>
        <source>%4 - Track No.
%5 - Year
%6 - Genre</source>
        <translation>%4 - № трека
%5 - Год
%6 - Жанр</translation>
    </message>
    <message>
        <source>Name style:</source>
        <translation>Шаблон имени:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
</context>
<context>
    <name>toss.layout</name>
    <message>
        <source>Toss Files</source>
        <translation>Сортировка</translation>
    </message>
    <message>
        <source>Static</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Toss lonely files by</source>
        <translation>Одиночные по:</translation>
    </message>
    <message>
        <source>Artist</source>
        <translation>артисту</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>альбому</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>названию</translation>
    </message>
    <message>
        <source>Genre</source>
        <translation>жанру</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>году</translation>
    </message>
    <message>
        <source>Use Translit</source>
        <translation>Транслит</translation>
    </message>
    <message>
        <source>Directory style</source>
        <translation>Шаблон папок</translation>
    </message>
    <message>
        <source>%1 - Artist
%2 - Album
%3 - Title</source>
        <translation>%1 - Артист
%2 - Альбом
%3 - Название</translation>
    </message>
    <message>
        <source>%4 - Track No.
%5 - Year
%6 - Genre</source>
        <translation>%4 - № трека
%5 - Год
%6 - Жанр</translation>
    </message>
    <message>
        <source>Directory style:</source>
        <translation>Шаблон папок:</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Просмотр</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переместить</translation>
    </message>
</context>
</TS>
