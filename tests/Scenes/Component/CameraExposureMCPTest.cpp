#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "CoreMCPClient.hpp"
#include "CoreTesting.hpp"
#include "Support/ExternalTool.hpp"
#include "Support/PNGPixels.hpp"
#include "Support/ProjectedHull.hpp"
#include "Support/TraceCapture.hpp"

/*
 * A camera's exposure set over MCP by the official client, seen in the screenshots of a running engine: a ground of albedo
 * 0.5 under the 5000 lx ambient light of a scene made by createScene, drawn by an attached camera without tone mapping.
 */

using namespace Ovl;
using namespace Ovl::Tests;

namespace
{
	using Vector3 = Base::Math::Vector< 3, float >;

	constexpr uint32_t FrameSize{128};

	/* The ground's albedo, and the illuminance createScene's neutral ambient light gives every surface, in lux. */
	constexpr double GroundAlbedo{0.5};
	constexpr double AmbientIlluminance{5000.0};

	/* The triad setExposure pins: f/5.6, 1/125 s, ISO 100. */
	constexpr double Aperture{5.6};
	constexpr double ShutterSeconds{0.008};
	constexpr double Sensitivity{100.0};

	/** @brief The sRGB encoding of a linear value, clamped to [0, 1] as a display frame is. */
	double
	encodedSRGB (double linear)
	{
		const double clamped = std::clamp(linear, 0.0, 1.0);

		return clamped <= 0.0031308 ? 12.92 * clamped : 1.055 * std::pow(clamped, 1.0 / 2.4) - 0.055;
	}

	/** @brief The linear value of an sRGB-encoded one. */
	double
	linearSRGB (double encoded)
	{
		return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
	}

	/**
	 * @brief The factor from luminance (nits) to the sensor's scale of a camera's settings, by the saturation-based
	 * calibration of ISO 12232: a luminance of 1.2 × 2^EV100 saturates, EV100 = log2(N² / t × 100 / S); each EV of
	 * compensation doubles it.
	 */
	double
	photographicExposure (double aperture, double shutterSeconds, double sensitivity, double compensation)
	{
		const double ev100 = std::log2(aperture * aperture / shutterSeconds * 100.0 / sensitivity);

		return std::exp2(compensation) / (1.2 * std::exp2(ev100));
	}

}

namespace
{
	/** @brief A swap chain the frame is presented on, and the encoding its format gives the values the passes write. */
	struct SwapChainCase
	{
		const char * name;
		/* The "Core/Video" settings beside the window size. */
		const char * videoSettings;
		double (* encode) (double linear);
		double (* decode) (double encoded);
	};

	/** @brief A unorm swap chain stores what the passes write: the displayed value is the linear one, clamped. */
	double
	storedAsWritten (double value)
	{
		return std::clamp(value, 0.0, 1.0);
	}

	class CameraExposureMCPTest : public ::testing::TestWithParam< SwapChainCase >
	{
	};
}

/*
 * Under auto exposure and no tone mapper the frame is drawn at scale 1, so the ground's 796 nits saturate it. Pinned at
 * f/5.6 1/125 s ISO 100, a ground pixel where the test projects a point of the ground is 255 × encode(e × L) within
 * 3/255, L = albedo × E / π, e the triad's exposure and encode what the swap chain's format does with the written value
 * (nothing on the shipped unorm default, the sRGB curve when "Core/Video/EnableSRGB" is on); +1 EV doubles its linear
 * value (±2 %); auto exposure gives the first frame back.
 */
TEST_P(CameraExposureMCPTest, APinnedTriadExposesTheGroundAsThePhotographicExposureSays)
{
	const auto & swapChain = GetParam();

	OVALIS_REQUIRE_TOOL("node");
	OVALIS_REQUIRE_TOOL("convert");
	OVALIS_REQUIRE_INSTALLED(std::filesystem::exists(std::string{OVALIS_MCP_CLIENT_DIR} + "/node_modules/@modelcontextprotocol/sdk"), "The MCP SDK client");

	const CoreHome home;
	home.root().write(std::filesystem::path{"config"} / CoreTestReverseIdentifier / "settings.json",
		std::string{R"({"Core":{"MCP":{"Enabled":true,"Port":0},"Video":{)"} + swapChain.videoSettings + R"("Window":{"Width":128,"Height":128}}}})");
	/* The ground's material, in a store of the user's data directory. */
	const auto materials = home.userDataDirectory() / "data-stores" / "Materials";
	std::filesystem::create_directories(materials);
	home.root().write(materials.lexically_relative(home.root().path()) / "Grey.json", R"({"Albedo": {"Type": "Color", "Data": [0.5, 0.5, 0.5]}})");

	const TraceCapture traces;

	/* The attached camera's default lens (13.096 mm on a 36 mm sensor) at the eye, looking down -Z over the ground. */
	const Vector3 eye{0.0F, 1.0F, 3.0F};
	const auto verticalFieldOfView = static_cast< float >(2.0 * std::atan(24.0 / (2.0 * 13.096)) * 180.0 / std::numbers::pi);
	const ProjectedView view{eye, verticalFieldOfView, FrameSize};
	const auto groundPixel = view.pixelOf({0.4F, 0.0F, 1.0F});
	const auto skyPixel = view.pixelOf({-0.5F, 2.0F, -2.0F});

	/* The first frames build the programs; a change reaches the frames after those in flight. A sanitizer slows both. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	constexpr auto FirstSettleSeconds{"6"};
	constexpr auto ChangeSettleSeconds{"2"};
#else
	constexpr auto FirstSettleSeconds{"1"};
	constexpr auto ChangeSettleSeconds{"0.5"};
#endif

	const auto output = home.root().path() / "client.txt";
	const Argv argv{{}};
	TestHost host{argv};
	const auto [runResult, exitStatus] = runBesideMCPClient(host, [&] (const std::string & endpoint) {
		return startTool({"node", std::string{OVALIS_MCP_CLIENT_DIR} + "/camera-exposure.mjs", endpoint, "Grey", std::to_string(eye[0]), std::to_string(eye[1]), std::to_string(eye[2]), FirstSettleSeconds,
			ChangeSettleSeconds, home.root().path().string()}, output);
	}, std::chrono::seconds{90});

	EXPECT_EQ(runResult, 0);

	const auto report = ScratchDirectory::read(output);
	ASSERT_EQ(exitStatus, 0) << report;

	std::map< std::string, std::vector< uint8_t > > frames;
	const std::regex line{"screenshot (\\S+) (\\S+\\.png)"};

	for ( auto match = std::sregex_iterator{report.begin(), report.end(), line}; match != std::sregex_iterator{}; ++match )
	{
		frames[(*match)[1].str()] = readRGB((*match)[2].str(), FrameSize, FrameSize);
	}

	for ( const auto * label : {"auto", "pinned", "compensated", "auto-again"} )
	{
		ASSERT_TRUE(frames.contains(label) && !frames[label].empty()) << label << " in " << report;
	}

	/* Automatic exposure without a tone mapper: scale 1, the ground white, the empty sky above the horizon black. */
	const auto automatic = meanAround(frames["auto"], FrameSize, groundPixel[0], groundPixel[1]);
	const auto sky = meanAround(frames["auto"], FrameSize, skyPixel[0], skyPixel[1]);

	for ( size_t channel = 0; channel < 3; ++channel )
	{
		EXPECT_GT(automatic[channel], 254.5) << "channel " << channel << " of the ground at (" << groundPixel[0] << ", " << groundPixel[1] << ")";
		EXPECT_LT(sky[channel], 0.5) << "channel " << channel << " of the sky at (" << skyPixel[0] << ", " << skyPixel[1] << ")";
	}

	/* Pinned: 255 × encode(e × L) in each channel, within 3 levels. */
	const double groundLuminance = GroundAlbedo * AmbientIlluminance / std::numbers::pi;
	const double expectedPinned = 255.0 * swapChain.encode(photographicExposure(Aperture, ShutterSeconds, Sensitivity, 0.0) * groundLuminance);
	const auto pinned = meanAround(frames["pinned"], FrameSize, groundPixel[0], groundPixel[1]);

	for ( size_t channel = 0; channel < 3; ++channel )
	{
		EXPECT_NEAR(pinned[channel], expectedPinned, 3.0) << "channel " << channel << " of the pinned ground, at (" << groundPixel[0] << ", " << groundPixel[1] << ")";
	}

	/* +1 EV: twice the linear value. */
	const auto compensated = meanAround(frames["compensated"], FrameSize, groundPixel[0], groundPixel[1]);

	for ( size_t channel = 0; channel < 3; ++channel )
	{
		const double ratio = swapChain.decode(compensated[channel] / 255.0) / swapChain.decode(pinned[channel] / 255.0);
		EXPECT_NEAR(ratio, 2.0, 0.04) << "channel " << channel << ": " << compensated[channel] << " against " << pinned[channel];
	}

	/* Automatic again: the first frame, pixel for pixel. */
	const auto & first = frames["auto"];
	const auto & again = frames["auto-again"];
	ASSERT_EQ(first.size(), again.size());
	size_t differing = 0;

	for ( size_t index = 0; index < first.size(); ++index )
	{
		differing += std::abs(static_cast< int >(first[index]) - static_cast< int >(again[index])) > 1 ? 1 : 0;
	}

	EXPECT_EQ(differing, 0U) << "channel values of the frame under auto exposure again that differ from the first by more than 1";

	size_t errors = 0;

	for ( const auto & entry : traces.entries() )
	{
		errors += entry.severity == Base::Severity::Error || entry.severity == Base::Severity::Fatal ? 1 : 0;
	}

	EXPECT_EQ(errors, 0U) << "errors traced by the engine";

	RecordProperty("pinnedGround", std::to_string(pinned[1]));
	RecordProperty("expectedPinnedGround", std::to_string(expectedPinned));
	RecordProperty("compensatedGround", std::to_string(compensated[1]));
}

INSTANTIATE_TEST_SUITE_P(SwapChains, CameraExposureMCPTest, ::testing::Values(
	SwapChainCase{"Unorm", "", storedAsWritten, storedAsWritten},
	SwapChainCase{"SRGB", R"("EnableSRGB":true,)", encodedSRGB, linearSRGB}),
	[] (const ::testing::TestParamInfo< SwapChainCase > & swapChainCase) { return std::string{swapChainCase.param.name}; });
