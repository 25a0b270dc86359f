/*
 * Exercises frame capture without a GPU device: the memory limit on a request, refusal to arm,
 * file naming and the JSON sidecar, then the defaults of the diagnostics record and the test for
 * sparse projections. Most tests run a table of inputs through static functions and compare plain
 * values. The one FrameCapture object is handed a null device, so it stays idle through the hooks
 * called on it. The sidecar is checked twice, as raw text for layout and through jq for content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/ThreadPool.hpp"
#include "Graphics/FrameCapture.hpp"
#include "Graphics/FrameDiagnostics.hpp"
#include "Graphics/ViewReconstructionGLSL.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/JSONQuery.hpp"
#include "Support/ScratchDirectory.hpp"

namespace Ovl::Graphics
{
	namespace
	{
		namespace fs = std::filesystem;

		using Matrix4 = Base::Math::Matrix< 4, float >;

		/* A projection with the given diagonal, the depth terms of a perspective and nothing else. */
		Matrix4
		projection (float p00, float p11)
		{
			Matrix4 matrix{};

			for ( size_t index = 0; index < 16; ++index )
			{
				matrix[index] = 0.0F;
			}

			// Element 4 * c + r holds the term the tests below call Pcr: 0 is P00, 5 is P11, 11 is
			// P23. With P23 = -1 the clip w is minus the view z, which makes this a perspective.
			matrix[0] = p00;
			matrix[5] = p11;
			matrix[10] = -1.0F;
			matrix[11] = -1.0F;
			matrix[14] = -0.2F;

			return matrix;
		}
	}

	TEST(FrameCaptureRequest, EmptyOrTooLargeCapturesAreRefusedWithTheirReason)
	{
		// Each pixel counts for 4 bytes against a limit of 2^30 bytes. A 3840x2160 frame takes
		// 33177600 bytes, so 32 frames need 1012.5 MiB and pass, while 33 need 1044.1 MiB and are
		// refused. The message truncates to whole MiB, which is why 16385x16384, at 1024.06 MiB,
		// is said to need 1024. The last row needs about 2^78 MiB, more than 64 bits can hold.
		const struct
		{
			uint32_t width;
			uint32_t height;
			uint32_t frames;
			const char * error;
		} cases[] = {
			{0, 64, 1, "Nothing to capture (empty swap-chain or zero frames)."},
			{96, 0, 1, "Nothing to capture (empty swap-chain or zero frames)."},
			{96, 64, 0, "Nothing to capture (empty swap-chain or zero frames)."},
			{96, 64, 1, ""},
			/* 2^28 pixels exactly fit; one column more does not, and not even one frame fits then. */
			{16384, 16384, 1, ""},
			{16385, 16384, 1, "1 frames of 16385x16384 need 1024 MiB of staging memory, above the 1024 MiB a capture may hold (at most 0 frames at this size)."},
			{3840, 2160, 32, ""},
			{3840, 2160, 33, "33 frames of 3840x2160 need 1044 MiB of staging memory, above the 1024 MiB a capture may hold (at most 32 frames at this size)."},
			{3840, 2160, 1000, "1000 frames of 3840x2160 need 31640 MiB of staging memory, above the 1024 MiB a capture may hold (at most 32 frames at this size)."},
			/* The largest request: no product overflows. */
			{UINT32_MAX, UINT32_MAX, UINT32_MAX, "4294967295 frames of 4294967295x4294967295 need 302231454692551061192703 MiB of staging memory, above the 1024 MiB a capture may hold (at most 0 frames at this size)."},
		};

		for ( const auto & testCase : cases )
		{
			EXPECT_EQ(FrameCapture::requestError(testCase.width, testCase.height, testCase.frames), testCase.error) << testCase.width << "x" << testCase.height << " x " << testCase.frames;
		}
	}

	TEST(FrameCaptureRequest, ArmingWithoutDeviceOrThreadPoolIsRefusedAndStaysIdle)
	{
		const Tests::ScratchDirectory scratch;
		const auto pool = std::make_shared< Base::ThreadPool >(1);
		FrameCapture capture;

		// The device is null in both rounds and only the second has a pool, so a usable pool
		// doesn't make up for the missing device.
		for ( const auto & threadPool : {std::shared_ptr< Base::ThreadPool >{}, pool} )
		{
			std::string error;

			EXPECT_FALSE(capture.arm(nullptr, threadPool, 96, 64, 1, scratch.path(), false, error));
			EXPECT_EQ(error, "No device or thread pool to capture with.");
			EXPECT_FALSE(capture.busy());
			EXPECT_FALSE(capture.isAccepting());
			EXPECT_TRUE(capture.framesDrained());
		}

		/* Nothing armed: the renderer's hooks change nothing, abandoning publishes nothing, and waiting times out at once. */
		capture.confirmSubmit(true);
		capture.onFrameSlotRetired(0);
		capture.abandon("gone");
		capture.abandonOnRecreation(1, 1);

		const auto result = capture.waitForCompletion(std::chrono::milliseconds{0}, 0, {});
		EXPECT_FALSE(result.success);
		EXPECT_TRUE(result.files.empty());
		EXPECT_TRUE(result.error.starts_with("No frame was presented within 0 ms: the capture was cancelled.")) << result.error;
		EXPECT_FALSE(capture.busy());
	}

	TEST(FrameCaptureStem, StemsFollowEachOtherWithinASecondAndSkipTakenNames)
	{
		const Tests::ScratchDirectory scratch;
		const auto & directory = scratch.path();

		scratch.write("1001.png", "kept");
		scratch.write("1002-0.png", "kept");
		scratch.write("1003.json", "kept");
		// The link points at a file that doesn't exist. A check that follows links, as fs::exists
		// does, would report 1004 as free, so the name itself has to be looked at.
		fs::create_symlink(directory / "elsewhere.png", directory / "1004.png");
		/* Names that do not collide with a stem's files. */
		scratch.write("1005-1.png");
		scratch.write("1005.txt");

		// The search starts at the larger of now and last + 1 and moves up by one while the stem
		// is taken. For {1000, 1000} it starts at 1001, finds 1001 to 1004 taken and stops at
		// 1005; for {900, 1006} the clock is behind, so it starts at 1007.
		const struct
		{
			int64_t now;
			int64_t last;
			int64_t expected;
		} cases[] = {
			{1000, 0, 1000},
			/* A second capture within the same second takes the next stem, past the four taken ones. */
			{1000, 1000, 1005},
			{1005, 1005, 1006},
			/* A clock that went back never gives a stem used before. */
			{900, 1006, 1007},
			{2000, 1007, 2000},
		};

		for ( const auto & testCase : cases )
		{
			EXPECT_EQ(FrameCapture::chooseStem(directory, testCase.now, testCase.last), testCase.expected) << testCase.now << " after " << testCase.last;
		}

		// The last argument tells whether the capture is a sequence: when false, the index is left
		// out of the name.
		EXPECT_EQ(FrameCapture::framePath(directory, 1005, 0, false), directory / "1005.png");
		EXPECT_EQ(FrameCapture::framePath(directory, 1005, 2, true), directory / "1005-2.png");
	}

	TEST(FrameCaptureSidecar, TheDocumentIsValidJSONWithTheFramesInOrder)
	{
		OVALIS_REQUIRE_TOOL("jq");

		constexpr int64_t Stem{1767225600};
		constexpr int64_t Start{5'000'000'000};

		std::vector< FrameCapture::CapturedFrame > frames(3);

		for ( size_t index = 0; index < frames.size(); ++index )
		{
			auto & metadata = frames[index].metadata;
			metadata.rendererFrame = 40 + index;

			for ( size_t element = 0; element < 16; ++element )
			{
				metadata.viewMatrix[element] = element % 5 == 0 ? 1.0F : 0.0F;
			}
		}

		// Times are in nanoseconds. The document gives them in milliseconds from the first frame,
		// so Start itself doesn't show up: frame 2 reads 33.333332, and its delta is 33.333332 -
		// 16.666666 = 16.666666.
		frames[0].recordTime = Start;
		frames[1].recordTime = Start + 16'666'666;
		frames[2].recordTime = Start + 33'333'332;

		// The pixel jitter checked below follows from this and the 96x64 size, half of which spans
		// one NDC unit: 0.5 * 48 = 24 and -0.25 * 32 = -8.
		frames[0].metadata.jitterNDC = {0.5F, -0.25F};
		// 1e20F is there for the number format: nine significant digits are enough to read a float
		// back exactly, hence 1.00000002e+20 in the text.
		frames[0].metadata.cameraPosition = {1.5F, -2.0F, 1e20F};

		// hasCamera decides whether an exposure block is written. Frames 0 and 2 leave it unset
		// and get null.
		frames[1].metadata.hasCamera = true;
		frames[1].metadata.autoExposure = true;
		// These values are exact in binary and differ from one another, so they print without
		// rounding and two swapped fields would show.
		frames[1].metadata.aperture = 2.5F;
		frames[1].metadata.shutterSpeed = 0.015625F;
		frames[1].metadata.sensitivity = 400.0F;
		frames[1].metadata.compensation = -1.0F;
		frames[1].metadata.preExposure = 0.5F;
		frames[1].metadata.displayExposure = 0.25F;
		frames[1].metadata.temporalDiscontinuity = true;

		/* JSON has no spelling for these: they are written as null. */
		frames[2].metadata.viewMatrix[3] = std::numeric_limits< float >::quiet_NaN();
		frames[2].metadata.cameraPosition[0] = std::numeric_limits< float >::infinity();

		const std::vector< std::string > names{"1767225600-0.png", "1767225600-1.png", "1767225600-2.png"};
		const auto document = FrameCapture::sidecarDocument(Stem, 96, 64, frames, names);

		/* The layout: tab indentation, one key per line, the exposure block on one line. */
		EXPECT_TRUE(document.starts_with("{\n\t\"stem\": 1767225600,\n\t\"frameCount\": 3,\n\t\"width\": 96,\n\t\"height\": 64,\n\t\"frames\": [\n\t\t{\n\t\t\t\"index\": 0,\n\t\t\t\"file\": \"1767225600-0.png\",\n")) << document;
		EXPECT_TRUE(document.ends_with("\t\t}\n\t]\n}\n")) << document;
		EXPECT_NE(document.find("\t\t\t\"exposure\": {\"auto\": true, \"aperture\": 2.5, \"shutterSpeed\": 0.015625, \"sensitivity\": 400, \"compensation\": -1, \"preExposure\": 0.5, \"displayExposure\": 0.25}\n\t\t},\n"), std::string::npos) << document;
		EXPECT_NE(document.find("\"cameraPosition\": [1.5, -2, 1.00000002e+20],"), std::string::npos) << document;

		const Tests::ScratchDirectory scratch;
		const auto file = scratch.write("sidecar.json", document);

		EXPECT_EQ(Tests::jq("[.stem, .frameCount, .width, .height]", file), "[1767225600,3,96,64]");
		EXPECT_EQ(Tests::jq("[.frames[].file]", file), R"(["1767225600-0.png","1767225600-1.png","1767225600-2.png"])");
		EXPECT_EQ(Tests::jq("[.frames[].index]", file), "[0,1,2]");
		EXPECT_EQ(Tests::jq("[.frames[].rendererFrame]", file), "[40,41,42]");
		EXPECT_EQ(Tests::jq("[.frames[].recordTimeMS]", file), "[0,16.666666,33.333332]");
		EXPECT_EQ(Tests::jq("[.frames[].deltaMS]", file), "[0,16.666666,16.666666]");
		EXPECT_EQ(Tests::jq("[.frames[].temporalDiscontinuity]", file), "[false,true,false]");
		EXPECT_EQ(Tests::jq(".frames[0].jitterNDC", file), "[0.5,-0.25]");
		EXPECT_EQ(Tests::jq(".frames[0].jitterPixels", file), "[24,-8]");
		EXPECT_EQ(Tests::jq(".frames[0].viewMatrix", file), "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]");
		EXPECT_EQ(Tests::jq("[.frames[].exposure == null]", file), "[true,false,true]");
		EXPECT_EQ(Tests::jq(".frames[1].exposure", file), R"({"auto":true,"aperture":2.5,"shutterSpeed":0.015625,"sensitivity":400,"compensation":-1,"preExposure":0.5,"displayExposure":0.25})");
		EXPECT_EQ(Tests::jq("[.frames[2].viewMatrix[3], .frames[2].cameraPosition[0]]", file), "[null,null]");

		/* No frame: still a document. */
		const auto empty = scratch.write("empty.json", FrameCapture::sidecarDocument(1, 2, 3, {}, {}));
		EXPECT_EQ(Tests::jq("[.frameCount, (.frames | length)]", empty), "[0,0]");
	}

	TEST(FrameDiagnosticsRecord, TheInitialRecordIsZeroWithAPreExposureOfOne)
	{
		const FrameDiagnostics record{};

		EXPECT_FALSE(record.census.available);
		EXPECT_FALSE(record.census.armed);
		EXPECT_FALSE(record.census.lastReport.valid);
		EXPECT_FALSE(record.census.selfTest.ran);
		EXPECT_EQ(record.meteredLuminance, 0.0F);
		EXPECT_EQ(record.meteredSensitivity, 0.0F);
		EXPECT_EQ(record.meteredShutterSpeed, 0.0F);
		EXPECT_EQ(record.rejected, 0U);
		EXPECT_FALSE(record.toneMapper);
		// Of the fields checked here, this is the one that doesn't start at zero or false, so
		// zeroing the record's bytes would not restore it.
		EXPECT_EQ(record.preExposure, 1.0F);
		EXPECT_FALSE(record.preExposureOverridden);
		EXPECT_FALSE(record.autoMetering);
		EXPECT_EQ(record.renderedFrame, 0U);
		EXPECT_FALSE(record.sparseProjection);
	}

	TEST(FrameDiagnosticsRecord, OnlyProjectionsWithoutCrossTermsAreSparse)
	{
		constexpr float NaN{std::numeric_limits< float >::quiet_NaN()};
		constexpr float Infinity{std::numeric_limits< float >::infinity()};
		/* m = max(|P00|, |P11|) = 1.6. */
		constexpr float M{1.6F};

		// Each row replaces one element of a valid perspective. Cross terms are judged relative to
		// m: 1e-7 * 1.6 = 1.6e-7 counts as zero and 2e-6 * 1.6 = 3.2e-6 doesn't, so the limit lies
		// between the two. NaN needs care, because ordered comparisons with it are false and a
		// plain "too large" check would let it pass.
		const struct
		{
			const char * name;
			size_t element;
			float value;
			bool sparse;
		} cases[] = {
			{"perspective", 0, 1.2F, true},
			{"P10 at 10^-7 m", 4, 1e-7F * M, true},
			{"P10 at -10^-7 m", 4, -1e-7F * M, true},
			{"P10 at 2 x 10^-6 m", 4, 2e-6F * M, false},
			{"P01 at 2 x 10^-6 m", 1, 2e-6F * M, false},
			{"P02 at 2 x 10^-6 m", 2, 2e-6F * M, false},
			{"P03 at 2 x 10^-6 m", 3, 2e-6F * M, false},
			{"P12 at 2 x 10^-6 m", 6, 2e-6F * M, false},
			{"P13 at 2 x 10^-6 m", 7, 2e-6F * M, false},
			{"P12 NaN", 6, NaN, false},
			{"P00 NaN", 0, NaN, false},
			{"P00 infinite", 0, Infinity, false},
			{"P00 zero", 0, 0.0F, false},
			/* The terms a sparse projection keeps: the z and w columns (an off-centre or orthographic projection). */
			{"P20 off-centre", 8, 0.3F, true},
			{"P31 orthographic offset", 13, -0.7F, true},
		};

		for ( const auto & testCase : cases )
		{
			auto matrix = projection(1.2F, M);
			matrix[testCase.element] = testCase.value;

			EXPECT_EQ(ViewReconstructionGLSL::isSparseProjection(matrix), testCase.sparse) << testCase.name;
		}

		/* P11 alone NaN or zero. */
		EXPECT_FALSE(ViewReconstructionGLSL::isSparseProjection(projection(1.2F, NaN)));
		EXPECT_FALSE(ViewReconstructionGLSL::isSparseProjection(projection(1.2F, 0.0F)));
		// With P11 infinite, m is infinite as well and a finite cross term looks negligible beside
		// it, so the relative limit alone wouldn't refuse this matrix.
		EXPECT_FALSE(ViewReconstructionGLSL::isSparseProjection(projection(1.2F, -Infinity)));
	}
}
