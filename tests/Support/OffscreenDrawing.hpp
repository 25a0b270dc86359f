#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Base/PixelFactory/Pixmap.hpp"
#include "Graphics/VertexBufferFormat.hpp"
#include "Support/GLSLCompiler.hpp"
#include "Support/GraphicsDoubles.hpp"
#include "Support/RendererTesting.hpp"
#include "Support/VulkanDeviceTesting.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/CommandPool.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/Image.hpp"
#include "Vulkan/ImageView.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/Queue.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/ShaderModule.hpp"
#include "Vulkan/VertexBufferObject.hpp"

/*
 * The one offscreen drawing harness of the GPU tests: a target drawn on lavapipe, read back, and compared with a
 * reference the test computes itself (analytic values or a small CPU rasterisation), within a stated tolerance: 8-bit
 * pictures in steps, float images (an RGBA16F or RGBA32F target) within an absolute and a relative bound. A failed
 * comparison leaves the got, expected and difference images as PNG files in artefactDirectory() and names them.
 * Effect passes over inputs the test gives are drawn on it by EffectDrawing.hpp.
 * Everything here runs on the test's thread.
 */

namespace Ovl::Tests::Offscreen
{
	/** @brief An RGBA8 image, top row first (row 0 is the framebuffer's y = 0). */
	using Image = Base::PixelFactory::Pixmap< uint8_t >;

	/** @brief An RGBA image of floats, top row first, as Image (an HDR read-back, a CPU reference of one). */
	using FloatImage = Base::PixelFactory::Pixmap< float >;

	/** @brief A colour as four floats from 0 to 1 (a clear value, an expected pixel). */
	using Color = std::array< float, 4 >;

	/** @brief What the caller records into a command buffer: draws inside the target's pass, or work before it. */
	using Recorder = std::function< void (const Vulkan::CommandBuffer &) >;

	/** @brief How far a drawing may stray from its reference. */
	struct Tolerance
	{
		/** @brief The largest absolute difference of a channel (red, green, blue or alpha), in 8-bit steps. */
		uint8_t channel{0};
		/** @brief How many pixels may have a channel beyond that (rasterisation ties on edges). */
		size_t pixelsOut{0};
	};

	/**
	 * @brief How far a float image may stray from its reference: a channel passes when it equals the reference's (equal
	 * infinities do) or lies within absolute + relative × |reference| of it; a NaN never passes.
	 */
	struct FloatTolerance
	{
		float absolute{0.0F};
		float relative{0.0F};
		/** @brief How many texels may have a channel beyond that. */
		size_t texelsOut{0};
		/** @brief The channels compared, from red: 4 compares the alpha too, 3 leaves it out, 1 compares red only. */
		uint32_t channels{4};
	};

	/** @brief The variable that names the folder of the failure images; unset, the build tree's Testing/Artefacts. */
	inline constexpr auto ArtefactDirectoryVariable{"OVALIS_TEST_ARTEFACTS"};

	/** @brief Where failed comparisons leave their images (see ArtefactDirectoryVariable); not created here. */
	[[nodiscard]]
	std::filesystem::path artefactDirectory ();

	/** @brief A width × height RGBA8 image of one colour (each channel rounded to the nearest step). */
	[[nodiscard]]
	Image filledImage (uint32_t width, uint32_t height, const Color & color);

	/** @brief The 8-bit step nearest to a channel value from 0 to 1 (clamped). */
	[[nodiscard]]
	uint8_t toStep (float value) noexcept;

	/**
	 * @brief Whether the drawing matches the reference: same size, both RGBA, and at most `pixelsOut` pixels with a
	 * channel further than `channel` steps away. On failure the message gives the count, the worst pixel and the paths
	 * of the three images written for it: <stem>.got.png, <stem>.expected.png and <stem>.difference.png (opaque; each
	 * colour channel the larger of its own |got - expected| and the alpha's), the stem being the running test's suite
	 * and name, then the label. A size mismatch writes the got and expected images only.
	 */
	[[nodiscard]]
	::testing::AssertionResult matchesReference (const Image & got, const Image & expected, const Tolerance & tolerance, std::string_view label = {});

	/**
	 * @brief A float image as an 8-bit picture, the way the failure images show one: each colour channel divided by
	 * `white`, clamped to 0 to 1 and rounded to the nearest step; the alpha clamped and rounded as it is; a NaN or an
	 * infinity written as 255, so that it shows.
	 */
	[[nodiscard]]
	Image displayed (const FloatImage & image, float white);

	/**
	 * @brief Whether a float drawing matches its reference: same size, both RGBA, and at most `texelsOut` texels with a
	 * compared channel beyond the tolerance. On failure the message gives the count, the worst texel and the paths of the
	 * three PNG files written as matchesReference() does for 8-bit images:
	 * - got and expected through displayed() with one white for both, the largest finite colour channel of the
	 *   expected image but at least 1 (an image within 0 to 1 keeps its values, an HDR one is scaled down as a whole);
	 * - the difference: each compared channel 255 × |got - expected| / (2 × its bound), clamped (128 at the bound,
	 *   255 at twice it or beyond, and for any difference to a zero bound or a non-finite value), each colour channel
	 *   raised to the alpha's, the channels left out 0, opaque.
	 */
	[[nodiscard]]
	::testing::AssertionResult matchesReference (const FloatImage & got, const FloatImage & expected, const FloatTolerance & tolerance, std::string_view label = {});

	/** @brief Whether one pixel is within `tolerance` (in 8-bit steps, fractional allowed) of the colour, channel by channel. */
	[[nodiscard]]
	::testing::AssertionResult pixelNear (const Image & image, uint32_t x, uint32_t y, const Color & expected, float tolerance);

	/** @brief The RGBA bytes of one pixel; zero, with a test failure, outside the image or for an image that is not RGBA. */
	[[nodiscard]]
	std::array< uint8_t, 4 > pixelAt (const Image & image, uint32_t x, uint32_t y);

	/** @brief A triangle of a CPU reference, in clip-space x and y (-1 to 1; y = -1 is row 0). */
	using ClipTriangle = std::array< std::array< float, 2 >, 3 >;

	/** @brief Describes interleaved vertices of a position and a colour (three floats each), drawn as a triangle list. */
	void describePositionColourVertices (Graphics::VertexBufferFormat & format, uint32_t vertexCount);

	/**
	 * @brief Which pixel centres of a width × height target the triangles cover, either winding, row-major: the CPU
	 * reference of a rasterisation. Centres that lie exactly on an edge count as covered (the GPU's tie rule may not).
	 */
	[[nodiscard]]
	std::vector< bool > coverage (const std::vector< ClipTriangle > & triangles, uint32_t width, uint32_t height);

	/** @brief An image of `background` with `foreground` where the mask is set (a coverage() of the same size). */
	[[nodiscard]]
	Image paint (const std::vector< bool > & mask, uint32_t width, uint32_t height, const Color & foreground, const Color & background);

	/** @brief Records into a fresh command buffer of the pool, submits it on the queue (of the pool's family) and waits; false, with a test failure, when a step fails. */
	bool submitAndWait (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue, const Recorder & record);

	/**
	 * @brief Mip 0 of an RGBA16F (half floats decoded) or RGBA32F colour image read back as floats, the image in `layout`
	 * before and after (a target an effect draws into rests in the shader-read-only layout); an empty image, with a test
	 * failure, for another format or when the copy fails.
	 */
	[[nodiscard]]
	FloatImage readFloatImage (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue, const Vulkan::Image & image, VkImageLayout layout);

	/** @brief A shader module of GLSL source compiled by the test compiler; null, with a test failure, when it does not compile. */
	[[nodiscard]]
	std::shared_ptr< Vulkan::ShaderModule > compileModule (const std::shared_ptr< Vulkan::Device > & device, ShaderStage stage, std::string_view source);

	/**
	 * @brief An RGBA8 colour target (and a 32-bit float depth attachment when asked) on a device, with the command pool
	 * and queue it is drawn through. Each pass clears the colour (and the depth to 1) and stores it, the colour left in
	 * the transfer-source layout, so that readBack() (and readDepth()) can copy it out once the work has ended.
	 * @note A scene pass uses it as a target and a command buffer: beginPass(), the caller's draws, endPass(); then
	 * submit(), readBack() and matchesReference(). draw() does the whole round for one pass.
	 */
	class Target final
	{
		public:

			/**
			 * @param pool A pool of the queue's family.
			 * @param queue The queue the passes are submitted to.
			 * @param withDepth Adds a depth attachment (VK_FORMAT_D32_SFLOAT) to the pass.
			 * @param colorFormat The colour attachment: RGBA8, or RGBA16F or RGBA32F read back with readBackFloats().
			 */
			Target (std::shared_ptr< Vulkan::CommandPool > pool, Vulkan::Queue & queue, uint32_t width, uint32_t height, bool withDepth = false, VkFormat colorFormat = VK_FORMAT_R8G8B8A8_UNORM);

			Target (const Target &) = delete;
			Target & operator= (const Target &) = delete;

			/** @brief Waits for the device, then releases the target before the pool. */
			~Target ();

			/** @brief Makes the render pass, the images, their views and the framebuffer; false, with a test failure, when one fails. */
			bool create ();

			/** @brief Begins the pass over the whole target, cleared to the colour (and the depth to 1). */
			void beginPass (const Vulkan::CommandBuffer & commandBuffer, const Color & clear) const;

			/** @brief Ends the pass; the colour image is left in the transfer-source layout. */
			void endPass (const Vulkan::CommandBuffer & commandBuffer) const;

			/** @brief Records into a fresh command buffer of the pool, submits it on the queue and waits; false, with a test failure, when a step fails. */
			bool submit (const Recorder & record) const;

			/** @brief The colour image read back; to be called once the passes that drew it have ended (submit() waits). */
			[[nodiscard]]
			Image readBack () const;

			/** @brief An RGBA16F or RGBA32F colour image read back, row-major as readBack() (see readFloatImage()); empty, with a test failure, for another format. */
			[[nodiscard]]
			FloatImage readBackFloats () const;

			/** @brief The depth attachment read back, row-major, as readBack(); empty, with a test failure, for a target without one. */
			[[nodiscard]]
			std::vector< float > readDepth () const;

			/** @brief One pass: `before` outside it, then the pass cleared to `clear` with the caller's draws; submitted, waited for and read back. */
			[[nodiscard]]
			Image draw (const Color & clear, const Recorder & draws, const Recorder & before = {}) const;

			[[nodiscard]] uint32_t width () const noexcept { return m_width; }
			[[nodiscard]] uint32_t height () const noexcept { return m_height; }
			[[nodiscard]] const std::shared_ptr< Vulkan::Device > & device () const noexcept { return m_device; }
			[[nodiscard]] const std::shared_ptr< Vulkan::CommandPool > & pool () const noexcept { return m_pool; }
			[[nodiscard]] Vulkan::Queue & queue () const noexcept { return m_queue; }
			[[nodiscard]] const std::shared_ptr< Vulkan::RenderPass > & renderPass () const noexcept { return m_renderPass; }
			[[nodiscard]] const Vulkan::Framebuffer & framebuffer () const noexcept { return *m_framebuffer; }
			[[nodiscard]] const Vulkan::Image & colorImage () const noexcept { return *m_colorImage; }
			[[nodiscard]] VkFormat colorFormat () const noexcept { return m_colorFormat; }

			/**
			 * @brief The engine-side description of the target a pipeline or a generator is built for (its size, one sample,
			 * ready); its framebuffer is left unset, for the test to give (renderTarget()->targetFramebuffer = &framebuffer()).
			 */
			[[nodiscard]] const std::shared_ptr< FakeRenderTarget > & renderTarget () const noexcept { return m_renderTarget; }

		private:

			/** @brief The pass: colour (and depth) cleared and stored, the colour left for a copy; its two external dependencies. */
			bool createRenderPass ();

			/** @brief The images, their views and the framebuffer. */
			bool createAttachments ();

			std::shared_ptr< Vulkan::Device > m_device;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
			Vulkan::Queue & m_queue;
			uint32_t m_width;
			uint32_t m_height;
			bool m_withDepth;
			VkFormat m_colorFormat;
			std::shared_ptr< Vulkan::RenderPass > m_renderPass;
			std::shared_ptr< Vulkan::Image > m_colorImage;
			std::unique_ptr< Vulkan::ImageView > m_colorView;
			std::shared_ptr< Vulkan::Image > m_depthImage;
			std::unique_ptr< Vulkan::ImageView > m_depthView;
			std::unique_ptr< Vulkan::Framebuffer > m_framebuffer;
			std::shared_ptr< FakeRenderTarget > m_renderTarget;
	};

	/**
	 * @brief A pipeline for the target's pass: the stages and vertex input given, filled and not culled, a fixed viewport
	 * over the target, the simple pass's depth and blend states; with control points, a tessellation state for patches
	 * of that size. Each failing step is a test failure.
	 */
	[[nodiscard]]
	std::unique_ptr< Vulkan::GraphicsPipeline > makePipeline (const Target & target, const Vulkan::GraphicsPipeline::ShaderModules & modules, const Graphics::VertexBufferFormat & format, const std::shared_ptr< Vulkan::PipelineLayout > & layout, uint32_t patchControlPoints = 0);

	/**
	 * @brief The device fixture with a 32 × 32 target on the primary queue and the triangle scene: six vertices, position
	 * (x, y, z) then colour (r, g, b); sub-geometry 0 a blue triangle near the top-left corner that misses the centre,
	 * sub-geometry 1 a green triangle covering the centre and leaving the corners.
	 */
	class TriangleTest : public VulkanCommandPoolFixture
	{
		public:

			static constexpr uint32_t TargetSize{32};
			static constexpr Color ClearColor{0.1F, 0.2F, 0.3F, 1.0F};
			static constexpr Color Green{0.0F, 1.0F, 0.0F, 1.0F};
			static constexpr Color Blue{0.0F, 0.0F, 1.0F, 1.0F};
			static const std::vector< float > Vertices;
			static const char * const VertexSource;
			static const char * const FragmentSource;

		protected:

			void SetUp () override;

			void TearDown () override;

			/** @brief The modules of the triangle pipeline, compiled into m_modules; a fixture whose modules come from elsewhere overrides it. */
			virtual void makeShaderModules ();

			/** @brief The triangle pipeline: m_modules over m_format and m_layout. */
			[[nodiscard]]
			std::unique_ptr< Vulkan::GraphicsPipeline > makePipeline ();

			/** @brief The same with the given stages and vertex input (m_layout), with a tessellation state for patches of that size. */
			[[nodiscard]]
			std::unique_ptr< Vulkan::GraphicsPipeline > makePipeline (const Vulkan::GraphicsPipeline::ShaderModules & modules, const Graphics::VertexBufferFormat & format, uint32_t patchControlPoints = 0);

			/** @brief One pass cleared to ClearColor with the pipeline bound and the draws; the frame is kept in m_frame. */
			void render (const Vulkan::GraphicsPipeline & pipeline, const Recorder & draws, const Recorder & before = {});

			/** @brief The green triangle (in that colour) over the clear colour, against its CPU rasterisation (within one step, a few edge pixels out). */
			void expectTriangleOverClearColor (const Color & color = Green) const;

			/** @brief One pixel of the last frame within one step of the colour. */
			void expectPixel (uint32_t x, uint32_t y, const Color & expected) const;

			std::unique_ptr< Target > m_offscreen;
			std::unique_ptr< Vulkan::VertexBufferObject > m_vertices;
			Graphics::VertexBufferFormat m_format;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			Vulkan::GraphicsPipeline::ShaderModules m_modules;
			Image m_frame;
	};

	/**
	 * @brief A started window-less renderer (validation on) with a target on its device, drawn through a pool of its
	 * graphics queue. A suite gives the target's size, its depth attachment and the settings.
	 */
	class RendererTest : public ::testing::Test
	{
		protected:

			RendererTest (uint32_t width, uint32_t height, bool withDepth = false) noexcept : m_width{width}, m_height{height}, m_withDepth{withDepth} { }

			/** @brief Changes the settings before the renderer starts (nothing by default). */
			virtual void configure (Settings & /*settings*/) { }

			void SetUp () override;

			void TearDown () override;

			[[nodiscard]]
			Graphics::Renderer & renderer () noexcept { return m_harness.renderer(); }

			/** @brief A Vulkan command the library does not wrap, through the loader (volk's pointers are private to the library); null, with a test failure, when missing. */
			template< typename function_t >
			[[nodiscard]]
			function_t
			vulkanFunction (const char * name)
			{
				const auto function = reinterpret_cast< function_t >(this->instanceFunction(name));
				EXPECT_NE(function, nullptr) << name;

				return function;
			}

			RendererHarness m_harness{{"--window-less"}};
			std::shared_ptr< Vulkan::Device > m_device;
			std::shared_ptr< Vulkan::CommandPool > m_pool;
			std::unique_ptr< Target > m_offscreen;

		private:

			[[nodiscard]]
			PFN_vkVoidFunction instanceFunction (const char * name);

			uint32_t m_width;
			uint32_t m_height;
			bool m_withDepth;
	};
}
