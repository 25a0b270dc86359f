/*
 * Draws small scenes into an offscreen Vulkan target, copies the pixels back to the CPU and
 * compares them with images computed there. A Target owns the attachments; its draw() records the
 * commands, submits them, waits for a fence and reads the colour back, so a returned image always
 * belongs to finished work. The comparison functions return Google Test results and, when sizes or
 * pixels do not match, leave the got, expected and difference images as PNG files. TriangleTest
 * and RendererTest build a Target in SetUp() and release it in TearDown() after the device is
 * idle. Target::create() has to succeed before drawing or reading back.
 */
#include "Support/OffscreenDrawing.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <system_error>

#include "Base/PixelFactory/FileIO.hpp"
#include "Graphics/RasterizationOptions.hpp"
#include "Support/ImageReadback.hpp"
#include "Vulkan/Instance.hpp"
#include "Vulkan/RenderSubPass.hpp"
#include "Vulkan/Sync/Fence.hpp"
#include "Vulkan/SynchInfo.hpp"

namespace Ovl::Tests::Offscreen
{
	namespace
	{
		using Base::PixelFactory::ChannelMode;

		// Channels per pixel and also the stride of the flat pixel arrays. Alpha is the last
		// channel, so RGBA - 1 is its index and loops that stop at channel + 1 < RGBA visit the
		// colours alone.
		constexpr size_t RGBA{4};

		/** @brief The running test's suite and name, then the label, in characters safe in a file name. */
		std::string
		artefactStem (std::string_view label)
		{
			// Stands in when no test is running, since current_test_info() is then null.
			std::string stem{"OutsideTests"};

			if ( const auto * test = ::testing::UnitTest::GetInstance()->current_test_info(); test != nullptr )
			{
				stem = std::string{test->test_suite_name()} + "." + test->name();
			}

			if ( !label.empty() )
			{
				stem += ".";
				stem += label;
			}

			// Parameterised tests carry slashes in their names, which would otherwise be read as
			// folders: "Sizes/DrawTest.Fill/0" becomes "Sizes_DrawTest.Fill_0". The cast to
			// unsigned char is required because std::isalnum is undefined for negative values,
			// which a plain char may hold.
			std::ranges::replace_if(stem, [] (char character) {
				return std::isalnum(static_cast< unsigned char >(character)) == 0 && character != '.' && character != '-' && character != '_';
			}, '_');

			return stem;
		}

		/** @brief Writes one image of a failed comparison; the path, or why it could not be written. */
		std::string
		writeArtefact (const Image & image, const std::filesystem::path & path)
		{
			if ( !image.isValid() )
			{
				return "(no image: " + path.string() + " not written)";
			}

			if ( !Base::PixelFactory::FileIO::write(image, path, true) )
			{
				return "(unable to write " + path.string() + ")";
			}

			return path.string();
		}

		/** @brief The folder of the failure images, made when missing; empty with the reason when it cannot be. */
		std::filesystem::path
		preparedArtefactDirectory (std::string & problem)
		{
			const auto directory = artefactDirectory();
			std::error_code error;
			// The error_code overload reports a failure without throwing, so a comparison can
			// still give its own message when the folder cannot be made. A folder that already
			// exists is no error.
			std::filesystem::create_directories(directory, error);

			if ( error )
			{
				problem = "unable to create " + directory.string() + ": " + error.message();

				return {};
			}

			return directory;
		}

		std::string
		describe (const Image & image)
		{
			std::ostringstream text;
			text << image.width() << "x" << image.height() << " with " << image.channelCount() << " channels";

			return text.str();
		}

		/** @brief The worst channel difference of a comparison and where it is. */
		struct Worst
		{
			// Starts below any real difference, so the first channel compared replaces it even
			// when both images are equal, and the position then names a pixel that was compared.
			int difference{-1};
			uint32_t x{0};
			uint32_t y{0};
			size_t channel{0};
		};

		/**
		 * @brief The per-channel absolute difference, each colour channel raised to the alpha's difference and the alpha
		 * made opaque (an alpha-only difference shows grey); counts the pixels beyond the tolerance and finds the worst.
		 */
		Image
		difference (const Image & got, const Image & expected, uint8_t tolerance, size_t & pixelsOut, Worst & worst)
		{
			// Both images must be RGBA and of the same size: the loops take their limits from got
			// and read expected at the same offsets. matchesReference() checks this before
			// calling.
			Image result{got.width(), got.height(), ChannelMode::RGBA};
			pixelsOut = 0;

			for ( uint32_t y = 0; y < got.height(); ++y )
			{
				const auto * gotRow = got.row(y);
				const auto * expectedRow = expected.row(y);
				auto * resultRow = result.row(y);

				for ( uint32_t x = 0; x < got.width(); ++x )
				{
					const auto pixel = static_cast< size_t >(x) * RGBA;
					std::array< int, RGBA > deltas{};
					bool out = false;

					for ( size_t channel = 0; channel < RGBA; ++channel )
					{
						deltas[channel] = std::abs(static_cast< int >(gotRow[pixel + channel]) - static_cast< int >(expectedRow[pixel + channel]));
						// A difference equal to the tolerance passes: with a tolerance of 2, bytes
						// 100 and 102 match while 100 and 103 do not.
						out = out || deltas[channel] > tolerance;

						// The strict comparison keeps the first pixel, in row order, among equally
						// large differences. The worst is tracked whether or not it exceeds the
						// tolerance.
						if ( deltas[channel] > worst.difference )
						{
							worst = {deltas[channel], x, y, channel};
						}
					}

					// Deltas of (3, 0, 0, 10) are stored as (10, 10, 10, 255). Without the alpha
					// delta mixed in, an error in alpha alone would appear as black, like a match.
					for ( size_t channel = 0; channel + 1 < RGBA; ++channel )
					{
						resultRow[pixel + channel] = static_cast< uint8_t >(std::max(deltas[channel], deltas[RGBA - 1]));
					}

					resultRow[pixel + RGBA - 1] = 255;

					// Counts a pixel once, however many of its channels are out.
					pixelsOut += out ? 1U : 0U;
				}
			}

			return result;
		}

		std::string
		bytesOf (const Image & image, uint32_t x, uint32_t y)
		{
			const auto * pixel = image.row(y) + static_cast< size_t >(x) * RGBA;
			std::ostringstream text;
			// The braces turn each byte into an int; streamed as uint8_t it would print as a
			// character.
			text << "(" << int{pixel[0]} << ", " << int{pixel[1]} << ", " << int{pixel[2]} << ", " << int{pixel[3]} << ")";

			return text.str();
		}

		/** @brief The message part that names the images left for a failure. */
		std::string
		leaveImages (const Image & got, const Image & expected, const Image * differenceImage, std::string_view label)
		{
			std::string problem;
			const auto directory = preparedArtefactDirectory(problem);

			// The empty path is the failure signal of preparedArtefactDirectory(). The reason is
			// added to the assertion message, so the comparison result still reaches the test.
			if ( directory.empty() )
			{
				return "\n  images not written: " + problem;
			}

			const auto stem = artefactStem(label);
			std::string text = "\n  got:        " + writeArtefact(got, directory / (stem + ".got.png")) +
				"\n  expected:   " + writeArtefact(expected, directory / (stem + ".expected.png"));

			if ( differenceImage != nullptr )
			{
				text += "\n  difference: " + writeArtefact(*differenceImage, directory / (stem + ".difference.png"));
			}
			else
			{
				text += "\n  difference: none (the sizes differ)";
			}

			return text;
		}

		/** @brief The largest finite colour channel of an image, at least 1: the white both failure images of a float comparison share. */
		float
		whiteOf (const FloatImage & image)
		{
			float white = 1.0F;
			const auto & values = image.data();

			for ( size_t index = 0; index < values.size(); ++index )
			{
				// Alpha is skipped because displayed() does not scale it, and infinities and NaN
				// are skipped because they would ruin the scale. Colours of 0.2, 3.5 and infinity
				// give a white of 3.5; an image with nothing above 1 gives 1.
				if ( index % RGBA != RGBA - 1 && std::isfinite(values[index]) )
				{
					white = std::max(white, values[index]);
				}
			}

			return white;
		}

		/** @brief The worst channel difference of a float comparison and where it is (a NaN counts as the largest). */
		struct FloatWorst
		{
			float difference{-1.0F};
			uint32_t x{0};
			uint32_t y{0};
			size_t channel{0};
		};

		/** @brief Whether a channel passes (see FloatTolerance), with its bound and |got - expected| (infinite when not finite). */
		bool
		channelWithin (float got, float expected, const FloatTolerance & tolerance, float & bound, float & difference)
		{
			// The bound grows with the reference value: absolute 0.01 and relative 0.1 against an
			// expected 2.0 allow 0.21. The bound is written before any return, because the caller
			// scales the difference image by it.
			bound = tolerance.absolute + tolerance.relative * std::abs(expected);
			difference = std::abs(got - expected);

			// Equal infinities have to be accepted here, since their difference is NaN and would
			// fail below. Two NaNs do not compare equal, so they fall through and fail.
			if ( got == expected )
			{
				difference = 0.0F;

				return true;
			}

			// Has to come before the comparison with the bound: for an infinite expected value and
			// a positive relative tolerance the bound is infinite too, and infinity <= infinity
			// would let a finite result pass. Turning NaN into infinity also lets the search for
			// the worst channel, which uses >, see it.
			if ( !std::isfinite(difference) )
			{
				difference = std::numeric_limits< float >::infinity();

				return false;
			}

			return difference <= bound;
		}

		/** @brief The difference image of a float comparison (see matchesReference()); counts the texels out and finds the worst. */
		Image
		floatDifference (const FloatImage & got, const FloatImage & expected, const FloatTolerance & tolerance, size_t & texelsOut, FloatWorst & worst)
		{
			Image result{got.width(), got.height(), ChannelMode::RGBA};
			texelsOut = 0;

			for ( uint32_t y = 0; y < got.height(); ++y )
			{
				for ( uint32_t x = 0; x < got.width(); ++x )
				{
					const auto texel = (static_cast< size_t >(y) * got.width() + x) * RGBA;
					std::array< uint8_t, RGBA > shown{};
					bool out = false;

					// Channels past tolerance.channels are not compared and their entries in shown
					// stay 0. With 3 channels, a wrong alpha neither fails the texel nor brightens
					// the difference image.
					for ( size_t channel = 0; channel < tolerance.channels; ++channel )
					{
						float bound = 0.0F;
						float delta = 0.0F;
						const bool within = channelWithin(got.data()[texel + channel], expected.data()[texel + channel], tolerance, bound, delta);
						out = out || !within;

						if ( delta > worst.difference )
						{
							worst = {delta, x, y, channel};
						}

						if ( delta > 0.0F )
						{
							// Scaled so that a difference equal to the bound is mid-grey: delta /
							// (2 x bound) is 0.5, which becomes 128, and twice the bound or more
							// becomes 255. With a zero bound or an infinite delta the division has
							// no useful result, so the channel is shown at full strength.
							shown[channel] = bound > 0.0F && std::isfinite(delta) ? toStep(delta / (2.0F * bound)) : uint8_t{255};
						}
					}

					auto * resultTexel = result.data().data() + texel;

					for ( size_t channel = 0; channel + 1 < RGBA; ++channel )
					{
						resultTexel[channel] = std::max(shown[channel], shown[RGBA - 1]);
					}

					resultTexel[RGBA - 1] = 255;
					texelsOut += out ? 1U : 0U;
				}
			}

			return result;
		}

		std::string
		floatsOf (const FloatImage & image, uint32_t x, uint32_t y)
		{
			const auto * texel = image.data().data() + (static_cast< size_t >(y) * image.width() + x) * RGBA;
			std::ostringstream text;
			text.precision(7);
			text << "(" << texel[0] << ", " << texel[1] << ", " << texel[2] << ", " << texel[3] << ")";

			return text.str();
		}

		/** @brief Waits for the device, when there is one, under the caller's label. */
		void
		waitFor (const std::shared_ptr< Vulkan::Device > & device, const char * label)
		{
			// A fixture's TearDown() also runs after a SetUp() that failed or skipped, when there
			// may be no device to wait for.
			if ( device != nullptr )
			{
				device->waitIdle(label);
			}
		}
	}

	std::filesystem::path
	artefactDirectory ()
	{
		// The environment variable takes precedence over the folder compiled into the tests. A
		// variable that is set but empty counts as not set.
		if ( const char * value = std::getenv(ArtefactDirectoryVariable); value != nullptr && *value != '\0' )
		{
			return value;
		}

		return OVALIS_TEST_ARTEFACT_DIR;
	}

	uint8_t
	toStep (float value) noexcept
	{
		// Rounds to the nearest step after clamping: 0.5 gives 127.5 and so 128, -0.2 gives 0 and
		// 1.7 gives 255. The clamp keeps the cast within a byte. displayed() and floatDifference()
		// handle non-finite values before they call this.
		return static_cast< uint8_t >(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
	}

	Image
	filledImage (uint32_t width, uint32_t height, const Color & color)
	{
		Image image{width, height, ChannelMode::RGBA};
		auto & data = image.data();

		for ( size_t index = 0; index < data.size(); ++index )
		{
			data[index] = toStep(color[index % RGBA]);
		}

		return image;
	}

	::testing::AssertionResult
	matchesReference (const Image & got, const Image & expected, const Tolerance & tolerance, std::string_view label)
	{
		// The checks run from format to size to pixels because each depends on the one before:
		// difference() reads four bytes per pixel at the same offsets in both images. A wrong
		// format leaves no files, whereas a wrong size still leaves the two pictures.
		const auto rgba = [] (const Image & image) { return image.isValid() && image.channelMode() == ChannelMode::RGBA; };

		if ( !rgba(got) || !rgba(expected) )
		{
			return ::testing::AssertionFailure() << "an image is not an RGBA8 picture: got " << describe(got) << ", expected " << describe(expected);
		}

		if ( got.width() != expected.width() || got.height() != expected.height() )
		{
			return ::testing::AssertionFailure() << "the sizes differ: got " << got.width() << "x" << got.height() << ", expected "
				<< expected.width() << "x" << expected.height() << leaveImages(got, expected, nullptr, label);
		}

		size_t pixelsOut = 0;
		Worst worst;
		const auto differenceImage = difference(got, expected, tolerance.channel, pixelsOut, worst);

		if ( pixelsOut <= tolerance.pixelsOut )
		{
			// The text on a success is not lost: Google Test prints it when a test expected the
			// images to differ, as with EXPECT_FALSE.
			return ::testing::AssertionSuccess() << pixelsOut << " pixels beyond " << int{tolerance.channel} << " steps (" << tolerance.pixelsOut << " allowed)";
		}

		constexpr std::array< const char *, RGBA > ChannelNames{"red", "green", "blue", "alpha"};

		return ::testing::AssertionFailure() << pixelsOut << " of " << got.pixelCount() << " pixels differ by more than " << int{tolerance.channel}
			<< " steps in a channel (" << tolerance.pixelsOut << " allowed); the largest difference, " << worst.difference << " in "
			<< ChannelNames[worst.channel] << ", is at (" << worst.x << ", " << worst.y << "): got " << bytesOf(got, worst.x, worst.y)
			<< ", expected " << bytesOf(expected, worst.x, worst.y) << leaveImages(got, expected, &differenceImage, label);
	}

	Image
	displayed (const FloatImage & image, float white)
	{
		Image result{image.width(), image.height(), ChannelMode::RGBA};

		// A source that is not a valid RGBA image gives an empty image. The size check makes the
		// shared index below valid for both arrays.
		if ( !image.isValid() || image.channelMode() != ChannelMode::RGBA || result.data().size() != image.data().size() )
		{
			return {};
		}

		for ( size_t index = 0; index < image.data().size(); ++index )
		{
			const auto value = image.data()[index];
			const bool alpha = index % RGBA == RGBA - 1;
			// Colours are divided by white while alpha keeps its own 0 to 1 range. With white = 4,
			// a colour of 2.0 is shown as 128 and anything from 4.0 up as 255. matchesReference()
			// passes the result of whiteOf(), which is at least 1, so its division is never by
			// zero.
			result.data()[index] = std::isfinite(value) ? toStep(alpha ? value : value / white) : uint8_t{255};
		}

		return result;
	}

	::testing::AssertionResult
	matchesReference (const FloatImage & got, const FloatImage & expected, const FloatTolerance & tolerance, std::string_view label)
	{
		const auto rgba = [] (const FloatImage & image) { return image.isValid() && image.channelMode() == ChannelMode::RGBA; };

		if ( !rgba(got) || !rgba(expected) )
		{
			return ::testing::AssertionFailure() << "an image is not an RGBA float picture: got " << got.width() << "x" << got.height() << " with " << got.channelCount()
				<< " channels, expected " << expected.width() << "x" << expected.height() << " with " << expected.channelCount() << " channels";
		}

		// Zero channels would compare nothing and let any image pass; more than four would index
		// past the per-texel arrays and into the next texel.
		if ( tolerance.channels == 0 || tolerance.channels > RGBA )
		{
			return ::testing::AssertionFailure() << "the tolerance compares " << tolerance.channels << " channels (1 to 4)";
		}

		// Taken from the reference alone and used for both pictures, so equal values look equal in
		// them. Parts of the result brighter than the reference's maximum are clipped to white.
		const auto white = whiteOf(expected);

		if ( got.width() != expected.width() || got.height() != expected.height() )
		{
			return ::testing::AssertionFailure() << "the sizes differ: got " << got.width() << "x" << got.height() << ", expected "
				<< expected.width() << "x" << expected.height() << leaveImages(displayed(got, white), displayed(expected, white), nullptr, label);
		}

		size_t texelsOut = 0;
		FloatWorst worst;
		const auto differenceImage = floatDifference(got, expected, tolerance, texelsOut, worst);
		std::ostringstream bound;
		bound << tolerance.absolute << " + " << tolerance.relative << " x |expected|";

		if ( texelsOut <= tolerance.texelsOut )
		{
			return ::testing::AssertionSuccess() << texelsOut << " texels beyond " << bound.str() << " (" << tolerance.texelsOut << " allowed)";
		}

		constexpr std::array< const char *, RGBA > ChannelNames{"red", "green", "blue", "alpha"};

		return ::testing::AssertionFailure() << texelsOut << " of " << got.pixelCount() << " texels differ by more than " << bound.str() << " in one of "
			<< tolerance.channels << " channels (" << tolerance.texelsOut << " allowed); the largest difference, " << worst.difference << " in "
			<< ChannelNames[worst.channel] << ", is at (" << worst.x << ", " << worst.y << "): got " << floatsOf(got, worst.x, worst.y)
			<< ", expected " << floatsOf(expected, worst.x, worst.y) << "; images shown with white = " << white
			<< leaveImages(displayed(got, white), displayed(expected, white), &differenceImage, label);
	}

	std::array< uint8_t, 4 >
	pixelAt (const Image & image, uint32_t x, uint32_t y)
	{
		std::array< uint8_t, 4 > rgba{};

		if ( !image.isValid() || image.channelMode() != ChannelMode::RGBA || x >= image.width() || y >= image.height() )
		{
			// Adds a non-fatal failure and returns zeros, so the calling test goes on with a
			// black, transparent pixel but still ends as failed.
			ADD_FAILURE() << "no pixel (" << x << ", " << y << ") in an image of " << describe(image);

			return rgba;
		}

		std::memcpy(rgba.data(), image.row(y) + static_cast< size_t >(x) * RGBA, RGBA);

		return rgba;
	}

	::testing::AssertionResult
	pixelNear (const Image & image, uint32_t x, uint32_t y, const Color & expected, float tolerance)
	{
		if ( !image.isValid() || image.channelMode() != ChannelMode::RGBA || x >= image.width() || y >= image.height() )
		{
			return ::testing::AssertionFailure() << "no pixel (" << x << ", " << y << ") in an image of " << describe(image);
		}

		const auto * pixel = image.row(y) + static_cast< size_t >(x) * RGBA;

		for ( size_t channel = 0; channel < RGBA; ++channel )
		{
			// The expected colour is scaled but not rounded to a byte. For 0.5 the target is
			// 127.5, so a tolerance of 1 accepts 127 and 128 and rejects 126 and 129. Alpha is
			// checked like the colours.
			if ( std::abs(static_cast< float >(pixel[channel]) - expected[channel] * 255.0F) > tolerance )
			{
				return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << bytesOf(image, x, y) << ", channel " << channel
					<< " further than " << tolerance << " steps from " << expected[channel] * 255.0F;
			}
		}

		return ::testing::AssertionSuccess();
	}

	void
	describePositionColourVertices (Graphics::VertexBufferFormat & format, uint32_t vertexCount)
	{
		// One vertex is six floats, 24 bytes: the position at offset 0 for shader location 0 and
		// the colour at offset 12 for location 1. TriangleTest::Vertices and the inputs of
		// VertexSource follow the same layout, so a change to one needs the same change in the
		// others.
		format.setBinding(0, 6 * sizeof(float), VK_VERTEX_INPUT_RATE_VERTEX);
		format.setInputAttribute(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0);
		format.setInputAttribute(1, 0, VK_FORMAT_R32G32B32_SFLOAT, 3 * sizeof(float));
		format.declareBinding(Graphics::VertexBufferBinding{0, 0, vertexCount, Graphics::Topology::TriangleList});
	}

	std::vector< bool >
	coverage (const std::vector< ClipTriangle > & triangles, uint32_t width, uint32_t height)
	{
		std::vector< bool > mask(static_cast< size_t >(width) * height, false);

		// Twice the signed area of the triangle a, b, (x, y): its sign tells on which side of the
		// edge from a to b the point lies, and zero means on the line.
		const auto edge = [] (const std::array< float, 2 > & a, const std::array< float, 2 > & b, float x, float y) {
			return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
		};

		for ( const auto & corners : triangles )
		{
			for ( uint32_t row = 0; row < height; ++row )
			{
				for ( uint32_t column = 0; column < width; ++column )
				{
					// Maps the pixel centre to clip space, where -1 is the left and top border.
					// With a width of 4, column 0 lies at 0.5 / 4 x 2 - 1 = -0.75 and column 3 at
					// 0.75. The 0.5 matters because a GPU without multisampling also tests pixel
					// centres.
					const float x = (static_cast< float >(column) + 0.5F) / static_cast< float >(width) * 2.0F - 1.0F;
					const float y = (static_cast< float >(row) + 0.5F) / static_cast< float >(height) * 2.0F - 1.0F;
					const float e0 = edge(corners[0], corners[1], x, y);
					const float e1 = edge(corners[1], corners[2], x, y);
					const float e2 = edge(corners[2], corners[0], x, y);

					// Accepting all signs positive or all negative makes the winding irrelevant.
					// For the corners (0, -0.6), (0.6, 0.6), (-0.6, 0.6) and the point (0, 0) the
					// values are 0.36, 0.72 and 0.36, so it is inside. Points exactly on an edge
					// count as covered, which a GPU may decide otherwise.
					if ( (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0) )
					{
						mask[static_cast< size_t >(row) * width + column] = true;
					}
				}
			}
		}

		return mask;
	}

	Image
	paint (const std::vector< bool > & mask, uint32_t width, uint32_t height, const Color & foreground, const Color & background)
	{
		auto image = filledImage(width, height, background);

		// Mask and image are both row by row from the top, so one index serves both. The loop ends
		// at the shorter of the two, which leaves the remaining pixels in the background colour.
		for ( size_t index = 0; index < mask.size() && index < image.pixelCount(); ++index )
		{
			if ( mask[index] )
			{
				for ( size_t channel = 0; channel < RGBA; ++channel )
				{
					image.data()[index * RGBA + channel] = toStep(foreground[channel]);
				}
			}
		}

		return image;
	}

	bool
	submitAndWait (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue, const Recorder & record)
	{
		const Vulkan::CommandBuffer commandBuffer{pool};

		if ( !commandBuffer.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT) )
		{
			ADD_FAILURE() << "unable to begin the command buffer";

			return false;
		}

		// The recorder runs here, on the calling thread and before this function returns, so
		// lambdas may capture the caller's locals by reference, as draw() does.
		record(commandBuffer);

		if ( !commandBuffer.end() )
		{
			ADD_FAILURE() << "unable to end the command buffer";

			return false;
		}

		Vulkan::Sync::Fence fence{pool->device()};

		if ( !fence.createOnHardware() )
		{
			ADD_FAILURE() << "unable to create the fence";

			return false;
		}

		Vulkan::SynchInfo synchInfo;
		synchInfo.fence = fence.handle();

		// The wait is skipped when the submission fails, since nothing would then signal the
		// fence. A true result means the GPU has finished, which is what lets draw() read the
		// image back straight away. The wait is limited by GPUWaitLimit, so a hung device becomes
		// a test failure.
		if ( !queue.submit(commandBuffer.handle(), synchInfo) || !fence.wait(GPUWaitLimit) )
		{
			ADD_FAILURE() << "the offscreen work was not submitted or did not end";

			return false;
		}

		return true;
	}

	FloatImage
	readFloatImage (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue, const Vulkan::Image & image, VkImageLayout layout)
	{
		const auto format = image.format();

		if ( format != VK_FORMAT_R16G16B16A16_SFLOAT && format != VK_FORMAT_R32G32B32A32_SFLOAT )
		{
			ADD_FAILURE() << "the image is neither RGBA16F nor RGBA32F (format " << static_cast< int >(format) << ")";

			return {};
		}

		const auto bytes = readImageLevel(pool, queue, image, layout, 0, 0);
		const auto texels = static_cast< size_t >(image.width()) * image.height();
		FloatImage result{image.width(), image.height(), ChannelMode::RGBA};

		// A channel is 2 bytes in RGBA16F and 4 in RGBA32F, so a 2x2 image must give 32 or 64
		// bytes. The memcpy below relies on this check, as it copies bytes.size() bytes into the
		// result. An empty image is returned on a mismatch.
		if ( bytes.size() != texels * RGBA * (format == VK_FORMAT_R16G16B16A16_SFLOAT ? 2 : 4) || result.data().size() != texels * RGBA )
		{
			return {};
		}

		if ( format == VK_FORMAT_R16G16B16A16_SFLOAT )
		{
			result.data() = halfTexels(bytes);
		}
		else
		{
			std::memcpy(result.data().data(), bytes.data(), bytes.size());
		}

		return result;
	}

	std::shared_ptr< Vulkan::ShaderModule >
	compileModule (const std::shared_ptr< Vulkan::Device > & device, ShaderStage stage, std::string_view source)
	{
		const auto bit = [stage] {
			switch ( stage )
			{
				case ShaderStage::Vertex : return VK_SHADER_STAGE_VERTEX_BIT;
				case ShaderStage::TessellationControl : return VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
				case ShaderStage::TessellationEvaluation : return VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
				case ShaderStage::Geometry : return VK_SHADER_STAGE_GEOMETRY_BIT;
				case ShaderStage::Fragment : return VK_SHADER_STAGE_FRAGMENT_BIT;
				case ShaderStage::Compute : return VK_SHADER_STAGE_COMPUTE_BIT;
				case ShaderStage::Task : return VK_SHADER_STAGE_TASK_BIT_EXT;
				case ShaderStage::Mesh : return VK_SHADER_STAGE_MESH_BIT_EXT;
			}

			// Reached only for a value outside the listed stages, as each case returns. The switch
			// has no default, which lets compilers that warn about unhandled enumerators point out
			// a newly added stage.
			return VK_SHADER_STAGE_ALL;
		}();

		std::string log;
		const auto words = compileGLSL(stage, source, &log);

		if ( !words.has_value() )
		{
			// The source is printed with the log so that the line numbers in the compiler's
			// messages can be looked up. The caller gets a null pointer here and has to check it.
			ADD_FAILURE() << log << "\n" << source;

			return nullptr;
		}

		auto module = std::make_shared< Vulkan::ShaderModule >(device, bit, *words);

		if ( !module->createOnHardware() )
		{
			ADD_FAILURE() << "unable to create the shader module";

			return nullptr;
		}

		return module;
	}

	// m_device is read from pool before pool is moved from. Members are initialised in the order
	// of their declaration, so m_device has to stay declared before m_pool. Nothing is created on
	// the device until create() is called.
	Target::Target (std::shared_ptr< Vulkan::CommandPool > pool, Vulkan::Queue & queue, uint32_t width, uint32_t height, bool withDepth, VkFormat colorFormat)
		: m_device{pool->device()}, m_pool{std::move(pool)}, m_queue{queue}, m_width{width}, m_height{height}, m_withDepth{withDepth}, m_colorFormat{colorFormat},
		m_renderTarget{std::make_shared< FakeRenderTarget >("Offscreen")}
	{
		m_renderTarget->setSize(width, height);
	}

	Target::~Target ()
	{
		waitFor(m_device, "Offscreen::Target");

		/* Every wrapper goes before the pool and the device. */
		m_renderTarget->targetFramebuffer = nullptr;
		// Released from user to used: the framebuffer refers to the views and each view to its
		// image.
		m_framebuffer.reset();
		m_depthView.reset();
		m_depthImage.reset();
		m_colorView.reset();
		m_colorImage.reset();
		m_renderPass.reset();
	}

	bool
	Target::create ()
	{
		// The render pass comes first because the framebuffer is built against it; if it fails,
		// the attachments are not tried.
		return this->createRenderPass() && this->createAttachments();
	}

	bool
	Target::createRenderPass ()
	{
		using namespace Vulkan;

		/* The colour is cleared, stored and left ready for a copy; the depth is cleared and stored. */
		m_renderPass = std::make_shared< RenderPass >(m_device);
		// The undefined initial layout drops the old contents, which the clear makes unnecessary
		// to keep. The final layout is the one readBack() names for its copy, so the two have to
		// change together.
		m_renderPass->addAttachment(RenderPass::colorAttachment(m_colorFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));

		RenderSubPass subPass;
		subPass.addColorAttachment(0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

		if ( m_withDepth )
		{
			m_renderPass->addAttachment(RenderPass::depthStencilAttachment(VK_FORMAT_D32_SFLOAT, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
			// Attachment indices follow the order of the addAttachment() calls: colour is 0 and
			// depth is 1. The framebuffer's views and the clear values of beginPass() use the same
			// order.
			subPass.setDepthStencilAttachment(1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		}

		m_renderPass->addSubPass(subPass);

		/* The last readback's copy is done before the attachments are written again; the next copy waits for them. */
		constexpr RenderPass::Scope AttachmentWrites = RenderPass::ColorWrite | RenderPass::EarlyDepthWrite | RenderPass::LateDepthWrite;
		// With no access flags, the attachment stages only take part in the ordering of execution.
		// The writes themselves are covered by the dependency that follows each pass.
		constexpr RenderPass::Scope AttachmentStagesOnly{AttachmentWrites.stages, 0};

		m_renderPass->addSubPassDependency(RenderPass::dependencyBefore(AttachmentStagesOnly | RenderPass::TransferRead, RenderPass::ColorWrite | RenderPass::EarlyDepthReadWrite | RenderPass::LateDepthWrite));
		m_renderPass->addSubPassDependency(RenderPass::dependencyAfter(AttachmentWrites, RenderPass::TransferRead));

		if ( !m_renderPass->createOnHardware() )
		{
			ADD_FAILURE() << "unable to create the offscreen render pass";

			return false;
		}

		return true;
	}

	bool
	Target::createAttachments ()
	{
		using Vulkan::Framebuffer;
		using Vulkan::ImageView;

		// Fills the members it is given, so after a failure halfway the destructor still releases
		// what was made. The image must exist on the device before a view of it can be created.
		// One mip level and one layer are used.
		const auto makeAttachment = [this] (VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect, std::shared_ptr< Vulkan::Image > & image, std::unique_ptr< ImageView > & view) {
			image = std::make_shared< Vulkan::Image >(m_device, VK_IMAGE_TYPE_2D, format, VkExtent3D{m_width, m_height, 1}, usage);

			if ( !image->createOnHardware() )
			{
				return false;
			}

			view = std::make_unique< ImageView >(image, VK_IMAGE_VIEW_TYPE_2D, VkImageSubresourceRange{aspect, 0, 1, 0, 1});

			return view->createOnHardware();
		};

		// The transfer source usage is what allows readBack() and readDepth() to copy from these
		// images. Without depth, m_depthImage stays null, and endPass() and readDepth() test for
		// that.
		if ( !makeAttachment(m_colorFormat, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT, m_colorImage, m_colorView) ||
			(m_withDepth && !makeAttachment(VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_DEPTH_BIT, m_depthImage, m_depthView)) )
		{
			ADD_FAILURE() << "unable to create the offscreen images";

			return false;
		}

		m_framebuffer = std::make_unique< Framebuffer >(m_renderPass, VkExtent3D{m_width, m_height, 1});
		m_framebuffer->addAttachment(m_colorView->handle());

		if ( m_withDepth )
		{
			m_framebuffer->addAttachment(m_depthView->handle());
		}

		if ( !m_framebuffer->createOnHardware() )
		{
			ADD_FAILURE() << "unable to create the offscreen framebuffer";

			return false;
		}

		return true;
	}

	void
	Target::beginPass (const Vulkan::CommandBuffer & commandBuffer, const Color & clear) const
	{
		// Both values are always passed; without a depth attachment the second is ignored, as
		// Vulkan reads clear values by attachment index. Depth 1.0 is the far end of the default
		// range.
		std::array< VkClearValue, 2 > clears{};
		std::copy(clear.begin(), clear.end(), clears[0].color.float32);
		clears[1].depthStencil = {1.0F, 0};

		commandBuffer.beginRenderPass(*m_framebuffer, VkRect2D{{0, 0}, {m_width, m_height}}, clears);
	}

	void
	Target::endPass (const Vulkan::CommandBuffer & commandBuffer) const
	{
		commandBuffer.endRenderPass();
		// The render pass makes the transition itself through its final layouts; this brings the
		// image wrapper in line with it. The values must equal the final layouts given in
		// createRenderPass(), for depth as well.
		m_colorImage->setCurrentLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);

		if ( m_depthImage != nullptr )
		{
			m_depthImage->setCurrentLayout(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		}
	}

	bool
	Target::submit (const Recorder & record) const
	{
		return submitAndWait(m_pool, m_queue, record);
	}

	Image
	Target::readBack () const
	{
		const auto bytes = readImageLevel(m_pool, m_queue, *m_colorImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0, 0);
		Image image;

		// Expects 4 bytes per pixel, so 1024 for a 16x16 target. A target with a float colour
		// format holds more and is read with readBackFloats().
		if ( !image.initialize(m_width, m_height, ChannelMode::RGBA, bytes) )
		{
			ADD_FAILURE() << "the read-back holds " << bytes.size() << " bytes, not a " << m_width << "x" << m_height << " RGBA8 image";
		}

		return image;
	}

	FloatImage
	Target::readBackFloats () const
	{
		return readFloatImage(m_pool, m_queue, *m_colorImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
	}

	std::vector< float >
	Target::readDepth () const
	{
		if ( m_depthImage == nullptr )
		{
			ADD_FAILURE() << "the target has no depth attachment";

			return {};
		}

		const auto bytes = readImageLevel(m_pool, m_queue, *m_depthImage, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0, 0, VK_IMAGE_ASPECT_DEPTH_BIT);
		// The depth format is D32_SFLOAT, so every 4 bytes are one float. memcpy is used because
		// the byte buffer must not be read through a float pointer.
		std::vector< float > depths(bytes.size() / sizeof(float));
		std::memcpy(depths.data(), bytes.data(), depths.size() * sizeof(float));

		return depths;
	}

	Image
	Target::draw (const Color & clear, const Recorder & draws, const Recorder & before) const
	{
		const bool submitted = this->submit([&] (const Vulkan::CommandBuffer & commandBuffer) {
			// Optional, and recorded outside the render pass, where commands such as copies and
			// dispatches are allowed; draws runs inside it, after the clear.
			if ( before )
			{
				before(commandBuffer);
			}

			this->beginPass(commandBuffer, clear);
			draws(commandBuffer);
			this->endPass(commandBuffer);
		});

		// A failed submission gives an empty image, which pixelNear() and matchesReference()
		// reject, so the failure cannot pass for a drawn frame.
		return submitted ? this->readBack() : Image{};
	}

	std::unique_ptr< Vulkan::GraphicsPipeline >
	makePipeline (const Target & target, const Vulkan::GraphicsPipeline::ShaderModules & modules, const Graphics::VertexBufferFormat & format, const std::shared_ptr< Vulkan::PipelineLayout > & layout, uint32_t patchControlPoints)
	{
		auto pipeline = std::make_unique< Vulkan::GraphicsPipeline >(target.device(), "offscreen");
		// Without culling a triangle is drawn in either winding, in line with coverage(), which
		// accepts both.
		const Graphics::RasterizationOptions noCulling{Graphics::PolygonMode::Fill, Graphics::CullingMode::None};

		// EXPECT_TRUE records a failure and carries on, so the returned pointer is never null,
		// even when a step failed. finalize() comes last because it builds the pipeline from the
		// states configured before it.
		EXPECT_TRUE(pipeline->configureShaderStages(modules));
		EXPECT_TRUE(pipeline->configureVertexInputState(format));
		EXPECT_TRUE(pipeline->configureInputAssemblyState(format));

		if ( patchControlPoints > 0 )
		{
			EXPECT_TRUE(pipeline->configureTessellationState(patchControlPoints));
		}

		EXPECT_TRUE(pipeline->configureViewportState(target.width(), target.height()));
		EXPECT_TRUE(pipeline->configureRasterizationState(Graphics::RenderPassType::SimplePass, &noCulling));
		EXPECT_TRUE(pipeline->configureMultisampleState(*target.renderTarget()));
		EXPECT_TRUE(pipeline->configureDepthStencilState(Graphics::RenderPassType::SimplePass, FakeRenderableInstance{}));
		EXPECT_TRUE(pipeline->finalize(target.renderPass(), layout, patchControlPoints > 0));

		return pipeline;
	}

	// Rows of x, y, z, then red, green, blue. The first three vertices are a small blue triangle
	// near the top left, as y = -1 is the top in Vulkan; the last three are the green one across
	// the centre. A draw that ignores its first vertex therefore shows up as blue in the wrong
	// place.
	const std::vector< float > TriangleTest::Vertices{
		-0.9F, -0.9F, 0.0F,   0.0F, 0.0F, 1.0F,
		-0.6F, -0.9F, 0.0F,   0.0F, 0.0F, 1.0F,
		-0.9F, -0.6F, 0.0F,   0.0F, 0.0F, 1.0F,
		 0.0F, -0.6F, 0.0F,   0.0F, 1.0F, 0.0F,
		 0.6F,  0.6F, 0.0F,   0.0F, 1.0F, 0.0F,
		-0.6F,  0.6F, 0.0F,   0.0F, 1.0F, 0.0F,
	};

	// Passes positions through with w = 1, so the x and y in Vertices are already the clip
	// coordinates that coverage() expects.
	const char * const TriangleTest::VertexSource{R"(#version 450
layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inColor;
layout(location = 0) out vec3 color;
void main ()
{
	color = inColor;
	gl_Position = vec4(inPosition, 1.0);
}
)"};

	const char * const TriangleTest::FragmentSource{R"(#version 450
layout(location = 0) in vec3 color;
layout(location = 0) out vec4 outColor;
void main ()
{
	outColor = vec4(color, 1.0);
}
)"};

	void
	TriangleTest::SetUp ()
	{
		VulkanCommandPoolFixture::SetUp();

		// A fatal failure or a skip in the base SetUp() only leaves that function, so it has to be
		// tested here before the device and pool are used.
		if ( m_device == nullptr || this->HasFatalFailure() || this->IsSkipped() )
		{
			return;
		}

		m_offscreen = std::make_unique< Target >(m_pool, this->queue(), TargetSize, TargetSize);
		ASSERT_TRUE(m_offscreen->create());
		m_offscreen->renderTarget()->targetFramebuffer = &m_offscreen->framebuffer();

		m_vertices = std::make_unique< Vulkan::VertexBufferObject >(m_device, 6, 6, true);
		ASSERT_TRUE(m_vertices->createOnHardware());
		ASSERT_TRUE(m_vertices->writeData(Vertices));

		describePositionColourVertices(m_format, 6);

		// The shaders use no descriptors or push constants, but a Vulkan graphics pipeline still
		// needs a layout.
		m_layout = std::make_shared< Vulkan::PipelineLayout >(m_device, "empty", Vulkan::PipelineLayout::SetLayouts{}, Vulkan::PipelineLayout::PushConstantRanges{});
		ASSERT_TRUE(m_layout->createOnHardware());

		this->makeShaderModules();
	}

	void
	TriangleTest::makeShaderModules ()
	{
		for ( const auto & [stage, source] : {std::pair{ShaderStage::Vertex, VertexSource}, std::pair{ShaderStage::Fragment, FragmentSource}} )
		{
			auto module = compileModule(m_device, stage, source);
			// A failed ASSERT leaves only this function, not SetUp(). SetUp() calls it as its last
			// step, so nothing there runs on with missing modules.
			ASSERT_NE(module, nullptr);
			m_modules.emplace_back(std::move(module));
		}
	}

	void
	TriangleTest::TearDown ()
	{
		// Pipelines and buffers may not be destroyed while the GPU uses them. After an incomplete
		// SetUp() some members are null, and resetting those does nothing. The base TearDown()
		// comes last because it handles the device and pool.
		waitFor(m_device, "Offscreen::TriangleTest");

		/* Every wrapper goes before the device. */
		m_modules.clear();
		m_layout.reset();
		m_vertices.reset();
		m_offscreen.reset();

		VulkanCommandPoolFixture::TearDown();
	}

	std::unique_ptr< Vulkan::GraphicsPipeline >
	TriangleTest::makePipeline ()
	{
		return this->makePipeline(m_modules, m_format);
	}

	std::unique_ptr< Vulkan::GraphicsPipeline >
	TriangleTest::makePipeline (const Vulkan::GraphicsPipeline::ShaderModules & modules, const Graphics::VertexBufferFormat & format, uint32_t patchControlPoints)
	{
		return Offscreen::makePipeline(*m_offscreen, modules, format, m_layout, patchControlPoints);
	}

	void
	TriangleTest::render (const Vulkan::GraphicsPipeline & pipeline, const Recorder & draws, const Recorder & before)
	{
		// Keeps the result in m_frame, which the expect functions read, so render() has to come
		// before them. The pipeline is bound ahead of draws, which then needs to record only its
		// own bindings and draw calls.
		m_frame = m_offscreen->draw(ClearColor, [&] (const Vulkan::CommandBuffer & commandBuffer) {
			commandBuffer.bind(pipeline);
			draws(commandBuffer);
		}, before);
	}

	void
	TriangleTest::expectPixel (uint32_t x, uint32_t y, const Color & expected) const
	{
		EXPECT_TRUE(pixelNear(m_frame, x, y, expected, 1.0F));
	}

	void
	TriangleTest::expectTriangleOverClearColor (const Color & color) const
	{
		/* The green triangle of the scene (vertices 3 to 5) over the clear colour, rasterised on the CPU. */
		const auto corner = [] (size_t vertex) { return std::array< float, 2 >{Vertices[vertex * 6], Vertices[vertex * 6 + 1]}; };
		// Vertices are six floats apart: corner(3) reads elements 18 and 19, which are 0.0 and
		// -0.6. Only the green shape is painted, so a frame that also holds the blue triangle does
		// not match.
		const auto expected = paint(coverage({{corner(3), corner(4), corner(5)}}, TargetSize, TargetSize), TargetSize, TargetSize, color, ClearColor);

		/* A pixel whose centre lies on an edge may go either way. */
		EXPECT_TRUE(matchesReference(m_frame, expected, {.channel = 1, .pixelsOut = 4}, "triangle"));

		{
			SCOPED_TRACE("centre");
			this->expectPixel(TargetSize / 2, TargetSize / 2, color);
		}

		// The comparison above lets four pixels be wrong by any amount, which could hide all four
		// corners, so they are checked one by one. The 0U literals give every pair the same type,
		// as the initialiser list requires.
		for ( const auto & [x, y] : {std::pair{0U, 0U}, std::pair{TargetSize - 1, 0U}, std::pair{0U, TargetSize - 1}, std::pair{TargetSize - 1, TargetSize - 1}} )
		{
			SCOPED_TRACE(::testing::Message() << "corner " << x << ", " << y);
			this->expectPixel(x, y, ClearColor);
		}
	}

	void
	RendererTest::SetUp ()
	{
		// Settings are changed before the harness starts, so that the renderer is created with
		// them.
		this->configure(m_harness.platform().settings());
		ASSERT_TRUE(m_harness.start());

		m_device = this->renderer().device();
		ASSERT_NE(m_device, nullptr);
		auto * queue = this->renderer().graphicsQueue();
		ASSERT_NE(queue, nullptr);

		// A command buffer may only be submitted to a queue of the family its pool was created
		// for, hence the index of the renderer's own graphics queue.
		m_pool = std::make_shared< Vulkan::CommandPool >(m_device, queue->familyIndex(), true, true);
		ASSERT_TRUE(m_pool->createOnHardware());

		m_offscreen = std::make_unique< Target >(m_pool, *queue, m_width, m_height, m_withDepth);
		ASSERT_TRUE(m_offscreen->create());
	}

	void
	RendererTest::TearDown ()
	{
		waitFor(m_device, "Offscreen::RendererTest");

		// The fixture's own references to the device go before the harness stops, the target first
		// because it holds the pool and the device as well.
		m_offscreen.reset();
		m_pool.reset();
		m_device.reset();

		// The device is null when the harness did not start. The deferred destructor is flushed
		// while the device still exists, and the local reference ends with this block, before
		// stop().
		if ( auto device = m_harness.renderer().device(); device != nullptr )
		{
			m_harness.renderer().deferredDestructor().flush();
		}

		m_harness.stop();
	}

	PFN_vkVoidFunction
	RendererTest::instanceFunction (const char * name)
	{
		// Asks the Vulkan loader for the function by name. The caller has to cast the result to
		// the function's real type before calling it, and gets null for a name the instance does
		// not offer.
		return m_harness.platform().platform().vulkanLoader().getInstanceProcAddr()(m_harness.platform().instance().handle(), name);
	}
}
