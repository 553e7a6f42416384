# Homebrew formula for varo: builds the source archive of a release with
# CMake and installs the program. The archive's checksum cannot be written
# here (this file is inside the archive): tools/release.sh writes the
# formula of a release, with the sum filled in, as dist/varo.rb. The
# version in the address must be the project's (CMakeLists.txt); CI checks.
class Varo < Formula
  desc "Keeps League of Legends key bindings per champion and applies them"
  homepage "https://varo.invalid/"
  url "https://varo.invalid/releases/0.2.0/varo-0.2.0.tar.gz"
  sha256 "0000000000000000000000000000000000000000000000000000000000000000"
  license "MIT"

  depends_on "cmake" => :build
  depends_on "fast_float" => :build
  depends_on "ninja" => :build
  depends_on "pkg-config" => :build
  depends_on "rapidjson" => :build
  depends_on macos: :big_sur
  depends_on "fmt"
  depends_on "utf8proc"
  uses_from_macos "curl"

  def install
    # The program alone: the tests and benchmarks need servers and libraries
    # a player does not.
    system "cmake", "-S", ".", "-B", "build", "-G", "Ninja",
           "-DVARO_BUILD_TESTS=OFF", "-DVARO_BUILD_BENCH=OFF", *std_cmake_args
    system "cmake", "--build", "build", "--target", "varo"
    bin.install "build/varo"
  end

  test do
    assert_equal "varo #{version}\n", shell_output("#{bin}/varo --version")
  end
end
