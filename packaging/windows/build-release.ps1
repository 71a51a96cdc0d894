<#
.SYNOPSIS
    Builds the Windows release of VDI Client and packs it.

.DESCRIPTION
    1. Finds the MSVC x64 tools (enters the Visual Studio developer shell when
       cl.exe is not on PATH) and checks that the Qt given is 6.7 or later.
    2. Configures a release build without tests (the windows-release preset, or
       plain cmake with Ninja and MSVC), builds it.
    3. Installs it into a staging folder: vdi-client.exe and bin\ beside it,
       which holds the remote-desktop launcher vorel-client.exe, FreeRDP's
       wfreerdp.exe (from -FreeRdpDir) and their licences.
    4. Runs windeployqt on the staged vdi-client.exe (Qt DLLs, the platform,
       style, image-format and TLS plugins, the compiler run time) and on
       bin\vorel-client.exe (a Qt program too: Windows finds a program's DLLs
       beside it, not in the folder above).
    5. Packs the staged folder with CPack: a ZIP, plus an NSIS installer when
       makensis is on PATH (or the generators given with -Generators, e.g. WIX).

.PARAMETER QtDir
    The Qt for MSVC x64 prefix, e.g. C:\Qt\6.8.0\msvc2022_64.

.PARAMETER ZlibDir
    A zlib prefix built for MSVC x64 (include\zlib.h and lib\zlibstatic.lib or
    lib\zlib.lib), e.g. from zlib's own CMake build installed with
    --prefix: the network transport inflates compressed replies with it, and
    it is linked into vdi-client.exe.

.PARAMETER FreeRdpDir
    Folder holding FreeRDP 2.11's Windows client wfreerdp.exe (with the
    /from-stdin and XDG_CONFIG_HOME patches) and FreeRDP's LICENSE: what scripts/build-windows puts
    into ~/.cache/vdi-windows/freerdp on the Linux build machine.

.PARAMETER UsePreset
    Configure with the windows-release preset (build folder build\windows-release).

.EXAMPLE
    powershell -ExecutionPolicy Bypass -File packaging\windows\build-release.ps1 -QtDir C:\Qt\6.8.0\msvc2022_64 -ZlibDir C:\zlib -FreeRdpDir D:\freerdp
#>
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)][string]$QtDir,
    [Parameter(Mandatory = $true)][string]$ZlibDir,
    [Parameter(Mandatory = $true)][string]$FreeRdpDir,
    [string]$BuildDir = "",
    [string]$StageDir = "",
    [string]$OutDir = "",
    [string[]]$Generators = @(),
    [switch]$UsePreset
)

Set-StrictMode -Version Latest
$ErrorActionPreference = "Stop"

$Root = (Resolve-Path (Join-Path $PSScriptRoot "..\..")).Path
if ($UsePreset) { $BuildDir = Join-Path $Root "build\windows-release" }
if (-not $BuildDir) { $BuildDir = Join-Path $Root "build\windows-release" }
if (-not $StageDir) { $StageDir = Join-Path $BuildDir "stage" }
if (-not $OutDir) { $OutDir = Join-Path $BuildDir "packages" }

function Fail([string]$Message) {
    Write-Error "build-release: FAIL: $Message" -ErrorAction Continue
    exit 1
}

# Runs a program and stops on a non-zero exit code.
function Invoke-Tool([string]$Program, [string[]]$Arguments) {
    Write-Host "build-release: $Program $($Arguments -join ' ')"
    & $Program @Arguments
    if ($LASTEXITCODE -ne 0) { Fail "$Program ended with exit code $LASTEXITCODE" }
}

# --- tools ---------------------------------------------------------------------
if (-not (Get-Command cl.exe -ErrorAction SilentlyContinue)) {
    $vswhere = Join-Path ${env:ProgramFiles(x86)} "Microsoft Visual Studio\Installer\vswhere.exe"
    if (-not (Test-Path $vswhere)) { Fail "cl.exe is not on PATH and vswhere.exe was not found; run from an x64 Native Tools prompt" }
    $vs = & $vswhere -latest -products * -requires Microsoft.VisualStudio.Component.VC.Tools.x86.x64 -property installationPath
    if (-not $vs) { Fail "no Visual Studio with the MSVC x64 tools found" }
    Import-Module (Join-Path $vs "Common7\Tools\Microsoft.VisualStudio.DevShell.dll")
    Enter-VsDevShell -VsInstallPath $vs -SkipAutomaticLocation -DevCmdArguments "-arch=x64 -host_arch=x64" | Out-Null
}
foreach ($tool in @("cl.exe", "cmake.exe", "cpack.exe", "ninja.exe")) {
    if (-not (Get-Command $tool -ErrorAction SilentlyContinue)) { Fail "$tool is not on PATH" }
}

$qtVersionFile = Join-Path $QtDir "lib\cmake\Qt6\Qt6ConfigVersion.cmake"
if (-not (Test-Path $qtVersionFile)) { Fail "$QtDir is not a Qt 6 prefix (no $qtVersionFile)" }
$match = Select-String -Path $qtVersionFile -Pattern 'set\(PACKAGE_VERSION "([0-9.]+)"\)' | Select-Object -First 1
if (-not $match) { Fail "cannot read the Qt version from $qtVersionFile" }
$qtVersion = [version]$match.Matches[0].Groups[1].Value
if ($qtVersion -lt [version]"6.7") { Fail "Qt $qtVersion found; the Windows release needs Qt 6.7 or later" }
$windeployqt = Join-Path $QtDir "bin\windeployqt.exe"
if (-not (Test-Path $windeployqt)) { Fail "windeployqt.exe not found in $QtDir\bin" }
Write-Host "build-release: Qt $qtVersion in $QtDir"

# --- configure and build ---------------------------------------------------------
$wfreerdp = Join-Path $FreeRdpDir "wfreerdp.exe"
foreach ($file in @($wfreerdp, (Join-Path $FreeRdpDir "LICENSE"))) {
    if (-not (Test-Path $file)) { Fail "no $file" }
}

Push-Location $Root
try {
    if ($UsePreset) {
        Invoke-Tool cmake @("--preset", "windows-release", "-DCMAKE_PREFIX_PATH=$QtDir;$ZlibDir", "-DVDI_WARNINGS_AS_ERRORS=ON",
            "-DCMAKE_C_COMPILER=cl", "-DCMAKE_CXX_COMPILER=cl", "-DVDI_WFREERDP=$wfreerdp")
    } else {
        Invoke-Tool cmake @("-S", $Root, "-B", $BuildDir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
            "-DVDI_BUILD_TESTS=OFF", "-DVDI_WARNINGS_AS_ERRORS=ON", "-DCMAKE_PREFIX_PATH=$QtDir;$ZlibDir",
            "-DCMAKE_C_COMPILER=cl", "-DCMAKE_CXX_COMPILER=cl", "-DVDI_WFREERDP=$wfreerdp")
    }
    Invoke-Tool cmake @("--build", $BuildDir, "--config", "Release")
} finally {
    Pop-Location
}

# --- stage: install, deploy Qt beside both programs ------------------------
if (Test-Path $StageDir) { Remove-Item -Recurse -Force $StageDir }
Invoke-Tool cmake @("--install", $BuildDir, "--config", "Release", "--prefix", $StageDir)
$exe = Join-Path $StageDir "vdi-client.exe"
$binDir = Join-Path $StageDir "bin"
if (-not (Test-Path $exe)) { Fail "the install did not produce $exe" }
if (-not (Test-Path $binDir -PathType Container)) { Fail "the install did not produce the bin folder $binDir" }

Invoke-Tool $windeployqt @("--release", "--no-translations", "--compiler-runtime", $exe)
# The client talks HTTPS only: without a platform plugin it cannot start and
# without a TLS backend it cannot log in.
if (-not (Test-Path (Join-Path $StageDir "platforms\qwindows.dll"))) { Fail "windeployqt deployed no platforms\qwindows.dll" }
if (-not (Get-ChildItem (Join-Path $StageDir "tls") -Filter "*.dll" -ErrorAction SilentlyContinue)) {
    Fail "windeployqt deployed no TLS backend (tls\*.dll)"
}

$launcher = Join-Path $binDir "vorel-client.exe"
foreach ($file in @($launcher, (Join-Path $binDir "wfreerdp.exe"), (Join-Path $binDir "licenses\Apache-2.0.txt"))) {
    if (-not (Test-Path $file)) { Fail "the install did not produce $file" }
}
Invoke-Tool $windeployqt @("--release", "--no-translations", "--compiler-runtime", $launcher)
if (-not (Test-Path (Join-Path $binDir "platforms\qwindows.dll"))) { Fail "windeployqt deployed no bin\platforms\qwindows.dll" }

# --- package ---------------------------------------------------------------------
if ($Generators.Count -eq 0) {
    $Generators = @("ZIP")
    if (Get-Command makensis.exe -ErrorAction SilentlyContinue) { $Generators += "NSIS" }
}
New-Item -ItemType Directory -Force -Path $OutDir | Out-Null
# CPack packs the staged folder as it is (with the deployed Qt and the client)
# instead of installing the project again.
$stageForCMake = $StageDir.Replace("\", "/")
Invoke-Tool cpack @("-G", ($Generators -join ";"), "-C", "Release", "--config", (Join-Path $BuildDir "CPackConfig.cmake"),
    "-B", $OutDir, "-D", "CPACK_INSTALL_CMAKE_PROJECTS=", "-D", "CPACK_INSTALLED_DIRECTORIES=$stageForCMake;.")

Write-Host "build-release: packages:"
Get-ChildItem -Path $OutDir -File | Where-Object { $_.Extension -in @(".zip", ".exe", ".msi") } |
    ForEach-Object { Write-Output $_.FullName }
