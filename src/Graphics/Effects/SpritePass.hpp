#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <volk.h>

#include "Graphics/IntermediateRenderTarget.hpp"
#include "Graphics/PostProcessEffect.hpp"
#include "Vulkan/IndexBufferObject.hpp"

namespace Ovl::Graphics::Effects
{
	/** @brief What a sprite pass is made of: its names, the bindings of its set layout, its push constants, its stages and its Errors. */
	struct SpritePassDescription
	{
		/** @brief The owner's trace tag, also the name of the set layout (shared through the layout manager). */
		const char * tag{nullptr};
		/** @brief The target's name, also the pipeline's. */
		const char * targetName{nullptr};
		/** @brief The name of the per-frame sets. */
		const char * setName{nullptr};
		std::vector< VkDescriptorSetLayoutBinding > bindings;
		uint32_t pushConstantBytes{0};
		const char * vertexName{nullptr};
		std::string vertexSource;
		const char * fragmentName{nullptr};
		std::string fragmentSource;
		const char * targetFailure{nullptr};
		const char * layoutFailure{nullptr};
		const char * pipelineFailure{nullptr};
	};

	/**
	 * @brief Where a vertex of a sprite pass stands: the pass draws its sprites as indexed quads of four vertices (two
	 * triangles, corners 0 1 2 and 0 2 3), so `ovSpriteIndex()` is the sprite and `ovSpriteCorner()` the vertex's corner
	 * in [−1, 1]². Followed by an empty line.
	 */
	inline constexpr std::string_view SpriteVertexGLSL{
		"int ovSpriteIndex ()\n"
		"{\n"
		"\treturn gl_VertexIndex >> 2;\n"
		"}\n"
		"\n"
		"vec2 ovSpriteCorner ()\n"
		"{\n"
		"\tconst vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));\n"
		"\treturn corners[gl_VertexIndex & 3];\n"
		"}\n"
		"\n"};

	/**
	 * @brief The target, set layout, pipeline and per-frame sets of an effect that adds Gaussian sprites into a
	 * target of its own (the star field, the light glints). The target is B10G11R11 when the device samples, renders and
	 * blends it with optimal tiling, else RGBA16F.
	 * @note Rendering thread only.
	 */
	class SpritePass final
	{
		public:

			/** @brief The most sprites one pass draws: four vertices each, the first vertex of a draw a signed offset. */
			static constexpr uint32_t MaxSprites{static_cast< uint32_t >(std::numeric_limits< int32_t >::max() / 4)};

			/** @brief The quads of the pass's index list: one draw takes up to that many sprites. */
			static constexpr uint32_t QuadsPerDraw{16384};

			/** @brief Makes everything for the effect at that size; false, with the description's Error of the step that failed (a stage that does not compile is named; none for a missing pipeline layout or set). */
			bool create (const IndirectPostProcessEffect & effect, uint32_t width, uint32_t height, const SpritePassDescription & description);

			/** @brief Releases the sets, the pipeline, its layouts and the target. */
			void destroy () noexcept;

			/**
			 * @brief The target cleared and, with a set and sprites, that many sprites drawn as indexed quads, QuadsPerDraw
			 * a draw, so that a driver shading vertex by vertex (lavapipe) shades each corner once and pays its per-draw
			 * cost once per batch (IndirectPostProcessEffect::recordSpritePass()); the stages place them through
			 * SpriteVertexGLSL. More than MaxSprites is a contract violation.
			 */
			void record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::DescriptorSet * set, const void * pushConstants, uint32_t pushConstantsSize, uint32_t spriteCount) const;

			/** @brief The frame's set, or null past the sets. */
			[[nodiscard]]
			const Vulkan::DescriptorSet * set (uint32_t frame) const noexcept { return frame < m_sets.size() ? m_sets[frame].get() : nullptr; }

			[[nodiscard]]
			const IntermediateRenderTarget & target () const noexcept { return m_target; }

		private:

			IntermediateRenderTarget m_target;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_setLayout;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::shared_ptr< Vulkan::GraphicsPipeline > m_pipeline;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_sets;
			std::unique_ptr< Vulkan::IndexBufferObject > m_quadIndices;
	};
}
