#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Support/OffscreenDrawing.hpp"
#include "Support/TextureDouble.hpp"
#include "Vulkan/Buffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"

/*
 * Effect passes on the offscreen harness: the test gives an effect's inputs (colour, depth and normals), the effect's
 * recording draws over them into an output target, and the read-back is compared with a reference the test computes
 * on the CPU from the inputs as uploaded (or with a stored reference written by such a computation, see
 * storedReferenceIsCurrent()). Everything here runs on the test's thread.
 */

namespace Ovl::Tests::Offscreen
{
	/** @brief The inputs of an effect pass as the test gives them: three images of one size, top row first. */
	struct EffectInputImages
	{
		/** @brief The scene colour, RGBA; uploaded as colorFormat: RGBA16F (each value to its nearest half) or RGBA8 (each to its nearest step). */
		FloatImage color;
		VkFormat colorFormat{VK_FORMAT_R16G16B16A16_SFLOAT};
		/** @brief One depth a texel, 0 (near) to 1 (far), uploaded as D32_SFLOAT (exactly). */
		std::vector< float > depth;
		/** @brief The normals, RGBA (xyz and what the alpha carries), uploaded as RGBA16F. */
		FloatImage normals;
		/**
		 * @brief An optional 3D input of volumeSize texels (none while a size is 0): RGBA values, x fastest, then y,
		 * then z, uploaded as RGBA16F and sampled linearly as uVolume.
		 */
		std::array< uint32_t, 3 > volumeSize{0, 0, 0};
		std::vector< float > volume{};
	};

	/** @brief The inputs as the shaders read them: the colour and the normals rounded to the values of their formats (the depth is exact). */
	[[nodiscard]]
	EffectInputImages asUploaded (const EffectInputImages & images);

	/**
	 * @brief An effect's inputs on the device: the colour, depth and normals images, each with a view and a sampler as a
	 * texture, in the shader-read-only layout (and readable by a copy), and a descriptor set binding them to a fragment
	 * stage. The colour is sampled with linear filtering, the depth and the normals with nearest; all clamp to the edge.
	 */
	class EffectInputs final
	{
		public:

			static constexpr uint32_t ColorBinding{0};
			static constexpr uint32_t DepthBinding{1};
			static constexpr uint32_t NormalsBinding{2};
			static constexpr uint32_t VolumeBinding{3};
			static constexpr VkFormat DepthFormat{VK_FORMAT_D32_SFLOAT};
			static constexpr VkFormat NormalsFormat{VK_FORMAT_R16G16B16A16_SFLOAT};

			/** @brief The GLSL declarations of the three samplers (set 0): uColor, uDepth (its depth in red) and uNormals. */
			static const char * const Declarations;

			/** @brief The GLSL declaration of the optional 3D input (set 0): uVolume. */
			static const char * const VolumeDeclaration;

			/** @brief Keeps the images rounded to their formats (values()); nothing is made on the device yet. */
			EffectInputs (Graphics::Renderer & renderer, const EffectInputImages & images);

			EffectInputs (const EffectInputs &) = delete;
			EffectInputs & operator= (const EffectInputs &) = delete;

			/** @brief Waits for the device, then releases the textures and the set. */
			~EffectInputs ();

			/**
			 * @brief Makes the images, views, samplers and the descriptor set, and uploads the values through the pool on the
			 * queue (waited for); false, with a test failure, when the images are not of one size, the colour format is
			 * neither RGBA16F nor RGBA8, a depth lies outside 0 to 1, the volume does not hold its size's texels or a step
			 * fails.
			 */
			bool create (const std::shared_ptr< Vulkan::CommandPool > & pool, Vulkan::Queue & queue);

			/** @brief The inputs as the shaders read them (asUploaded()): what a CPU reference starts from. */
			[[nodiscard]] const EffectInputImages & values () const noexcept { return m_values; }

			[[nodiscard]] uint32_t width () const noexcept { return m_values.color.width(); }
			[[nodiscard]] uint32_t height () const noexcept { return m_values.color.height(); }

			/** @brief The textures, to hand an effect's record step; to be called after a successful create(). */
			[[nodiscard]] const Vulkan::TextureInterface & color () const noexcept { return *m_textures[ColorBinding]; }
			[[nodiscard]] const Vulkan::TextureInterface & depth () const noexcept { return *m_textures[DepthBinding]; }
			[[nodiscard]] const Vulkan::TextureInterface & normals () const noexcept { return *m_textures[NormalsBinding]; }

			/** @brief The set binding the textures (ColorBinding, DepthBinding, NormalsBinding, and VolumeBinding with a volume), and its layout. */
			[[nodiscard]] const Vulkan::DescriptorSet & descriptorSet () const noexcept { return *m_descriptorSet; }
			[[nodiscard]] const std::shared_ptr< Vulkan::DescriptorSetLayout > & descriptorSetLayout () const noexcept { return m_descriptorSetLayout; }

		private:

			/** @brief One input image: its format, aspect, sampler, the bytes uploaded into it, its extent and whether it is 3D. */
			struct Upload
			{
				VkFormat format;
				VkImageAspectFlags aspect;
				bool linear;
				std::vector< uint8_t > bytes;
				VkExtent3D extent;
				bool volume{false};
			};

			/** @brief The images as bytes of their formats, in binding order; false, with a test failure, for inputs that cannot be uploaded. */
			bool prepareUploads (std::vector< Upload > & uploads) const;

			/** @brief The image, view and sampler of one input, its staging buffer filled. */
			bool makeTexture (uint32_t binding, const Upload & upload, std::unique_ptr< Vulkan::Buffer > & staging);

			/** @brief The set of the textures, on the renderer's pool. */
			bool makeDescriptorSet ();

			Graphics::Renderer & m_renderer;
			std::shared_ptr< Vulkan::Device > m_device;
			EffectInputImages m_values;
			std::vector< std::unique_ptr< TextureDouble > > m_textures;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			std::unique_ptr< Vulkan::DescriptorSet > m_descriptorSet;
	};

	/**
	 * @brief What records an effect's work over its inputs into the output target: a test's FullscreenPass, or an
	 * effect's own record step. It draws into the target between its beginPass() and endPass(); an effect that draws
	 * into a target of its own is recorded by an OwnTargetRecorder instead.
	 */
	using EffectRecorder = std::function< void (const Vulkan::CommandBuffer &, const EffectInputs &, const Target &) >;

	/** @brief What records an effect that draws into a target of its own: the record step, which returns the texture it drew. */
	using OwnTargetRecorder = std::function< const Vulkan::TextureInterface & (const Vulkan::CommandBuffer &, const EffectInputs &) >;

	/**
	 * @brief A fullscreen pass written by a test: one triangle of three vertices without a vertex buffer covering the
	 * target, vUV at location 0 running from (0, 0) at the top-left corner to (1, 1) at the bottom-right one, into the
	 * test's fragment stage, which reads the inputs' set 0 and writes location 0. No depth test, no blending.
	 */
	class FullscreenPass final
	{
		public:

			static const char * const VertexSource;

			/** @brief A pass of the fragment source (GLSL 450; EffectInputs::Declarations gives the samplers) over sets of that layout. */
			FullscreenPass (std::shared_ptr< Vulkan::Device > device, std::shared_ptr< Vulkan::DescriptorSetLayout > inputLayout, std::string fragmentSource);

			FullscreenPass (const FullscreenPass &) = delete;
			FullscreenPass & operator= (const FullscreenPass &) = delete;

			/** @brief Waits for the device, then releases the pipelines before the modules. */
			~FullscreenPass ();

			/** @brief Compiles the two stages and makes the pipeline layout; false, with a test failure, when one fails. */
			bool create ();

			/**
			 * @brief Records the pass into the target: its pass begun cleared to zeros, the pipeline (made for the target's
			 * render pass at its first pass and kept) with the target's viewport and scissor, the inputs' set, three
			 * vertices, the pass ended. Records nothing, with a test failure, when the pipeline cannot be made.
			 */
			void record (const Vulkan::CommandBuffer & commandBuffer, const EffectInputs & inputs, const Target & target) const;

		private:

			std::shared_ptr< Vulkan::Device > m_device;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_inputLayout;
			std::string m_fragmentSource;
			Vulkan::GraphicsPipeline::ShaderModules m_modules;
			std::shared_ptr< Vulkan::PipelineLayout > m_layout;
			/* Made while recording, one for each render pass drawn into. */
			mutable std::vector< std::pair< const Vulkan::RenderPass *, std::unique_ptr< Vulkan::GraphicsPipeline > > > m_pipelines;
	};

	/**
	 * @brief A started renderer (RendererTest) with an effect's inputs and output targets of the suite's size: a test
	 * sets the inputs, draws a recording over them into an RGBA16F, RGBA32F or RGBA8 output and compares the read-back.
	 */
	class EffectTest : public RendererTest
	{
		protected:

			EffectTest (uint32_t width, uint32_t height) noexcept : RendererTest{width, height} { }

			void TearDown () override;

			/** @brief Uploads the images as the inputs (m_inputs, of the suite's size); a test failure when that fails. */
			void setInputs (const EffectInputImages & images);

			/** @brief A recording of a test's fullscreen pass of that fragment source (kept until the end of the test); a test failure when it does not compile. */
			[[nodiscard]]
			EffectRecorder fullscreenPass (const std::string & fragmentSource);

			/** @brief The recording over the inputs into the output of that float format, submitted, waited for and read back; empty, with a test failure, on failure. */
			[[nodiscard]]
			FloatImage drawFloats (VkFormat outputFormat, const EffectRecorder & record);

			/** @brief The same into the RGBA8 output, read back as bytes. */
			[[nodiscard]]
			Image drawBytes (const EffectRecorder & record);

			/**
			 * @brief The recording of an effect that draws into a target of its own, submitted and waited for, then the
			 * texture it returned (RGBA16F or RGBA32F, its image made with the transfer-source usage) read back in the
			 * layout the image rests in; empty, with a test failure, on failure.
			 */
			[[nodiscard]]
			FloatImage drawOwnTarget (const OwnTargetRecorder & record);

			std::unique_ptr< EffectInputs > m_inputs;

		private:

			/** @brief The output target of a colour format, made at its first use; null, with a test failure, when it cannot be. */
			const Target * output (VkFormat format);

			/** @brief Submits the recording over the inputs into the target; false, with a test failure, when it cannot be run. */
			bool run (const Target & target, const EffectRecorder & record);

			std::vector< std::unique_ptr< Target > > m_outputs;
			std::vector< std::shared_ptr< FullscreenPass > > m_passes;
	};

	/** @brief The variable that, set to a non-empty value, makes storedReferenceIsCurrent() write the stored references again. */
	inline constexpr auto WriteReferencesVariable{"OVALIS_WRITE_REFERENCES"};

	/** @brief The path of a stored reference image, given relative to the tests folder of the source tree. */
	[[nodiscard]]
	std::filesystem::path referencePath (const std::filesystem::path & relative);

	/** @brief A stored reference (a PFM file, see PortableFloatMap.hpp) as an RGBA image with alpha 1; empty, with a test failure, when it cannot be read. */
	[[nodiscard]]
	FloatImage loadReference (const std::filesystem::path & relative);

	/**
	 * @brief The rule of the stored references: each is written by a CPU computation in the repository, and a test
	 * beside the file computes it again and calls this, which passes when the stored image matches the computed one
	 * within float rounding (a relative 1e-6: the mathematical library may round its last bit otherwise), colour only.
	 * With WriteReferencesVariable set it writes the file from the computation instead (and passes when it could).
	 */
	[[nodiscard]]
	::testing::AssertionResult storedReferenceIsCurrent (const std::filesystem::path & relative, const FloatImage & computed);
}
