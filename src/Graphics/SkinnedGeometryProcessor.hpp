#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <volk.h>

namespace Ovl::Tessaline
{
	class ShaderManager;
}

namespace Ovl::Vulkan
{
	class Buffer;
	class ComputePipeline;
	class Device;
	class LayoutManager;
	class PipelineLayout;
}

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief Poses the vertices of one skinned instance on the GPU for ray-traced effects: a compute pass reads the
	 * instance's source vertex buffer (bind pose) through its device address, applies the current bone matrices of the
	 * instance's skinning set and writes the posed vertices into a mirror buffer, from which the instance's bottom-level
	 * structure is refitted.
	 * @note The vertices are interleaved 32-bit floats: the position at 0-2, the frame vectors as the frame mode says,
	 * the four bone indices (as floats) at the influence offset and the four weights right after; every other float is
	 * copied. A bone index outside the bound matrices (negative, too large, not a number) weighs 0. initialize() runs
	 * during the renderer's start-up; recordDispatch() on the rendering thread, changing nothing.
	 */
	class SkinnedGeometryProcessor final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"SkinnedGeometryProcessor"};

			/** @brief The vertices one work group poses. */
			static constexpr uint32_t WorkgroupSize{64};

			/** @brief The frame vectors a vertex carries after its position. */
			enum class FrameMode : uint32_t
			{
				/** No vector. */
				None = 0,
				/** A normal at floats 3-5. */
				Normal = 1,
				/** Tangent, bitangent and normal at floats 3-5, 6-8 and 9-11. */
				TangentSpace = 2
			};

			/** @brief The pass of one instance, pushed as is (32 bytes, the shader's scalar block). */
			struct PushConstants
			{
				/** @brief The source (bind-pose) vertex buffer's device address. */
				uint64_t srcAddress{0};
				/** @brief The mirror vertex buffer's device address. */
				uint64_t dstAddress{0};
				/** @brief 0: nothing to do. */
				uint32_t vertexCount{0};
				uint32_t floatsPerVertex{0};
				/** @brief A FrameMode value; any value above 2 reads as TangentSpace. */
				uint32_t tbnMode{0};
				/** @brief The float offset, inside a vertex, of the four bone indices; the four weights follow. */
				uint32_t influenceOffset{0};
			};

			static_assert(sizeof(PushConstants) == 32, "The push constants are the shader's 32-byte block.");

			/** @brief The embedded GLSL of the pass ("SkinningMirror_CS"). */
			static const std::string ShaderSource;

			/** @brief Creates nothing: initialize() builds the pipeline. */
			SkinnedGeometryProcessor () noexcept;

			SkinnedGeometryProcessor (const SkinnedGeometryProcessor & copy) = delete;
			SkinnedGeometryProcessor (SkinnedGeometryProcessor && other) = delete;
			SkinnedGeometryProcessor & operator= (const SkinnedGeometryProcessor & copy) = delete;
			SkinnedGeometryProcessor & operator= (SkinnedGeometryProcessor && other) = delete;

			/** @brief Destroys the pipeline on the device, then drops the layout. */
			~SkinnedGeometryProcessor ();

			/**
			 * @brief Builds the pipeline layout (the skinning set, 32 bytes of constants), compiles the shader and makes the
			 * compute pipeline on the renderer's device. Start-up thread.
			 * @return false, with an Error, when a step fails or the device lacks buffer device addresses or scalar
			 * layouts; no pipeline is left then.
			 */
			bool initialize (Renderer & renderer);

			/** @brief The same on a device with its layout and shader managers (what the renderer passes). */
			bool initialize (const std::shared_ptr< Vulkan::Device > & device, Vulkan::LayoutManager & layoutManager, Tessaline::ShaderManager & shaderManager);

			/** @brief Whether initialize() succeeded. */
			[[nodiscard]]
			bool isInitialized () const noexcept { return m_pipeline != nullptr; }

			/** @brief The pipeline layout: set 0 the skinning matrices, the constants for the compute stage; null before initialize(). */
			[[nodiscard]]
			const std::shared_ptr< Vulkan::PipelineLayout > & pipelineLayout () const noexcept { return m_pipelineLayout; }

			/**
			 * @brief Records the pass of one instance into a command buffer in the recording state: the pipeline and the set
			 * (the skinning matrices of the frame, at set 0) bound, the constants pushed, one group per 64 vertices.
			 * Barriers before and after, and the mirror's use, are the caller's. Rendering thread.
			 * @note Records nothing before initialize(), for a null set or no vertex; nor, with an Error, for constants
			 * whose layout does not fit (see fits()).
			 */
			void recordDispatch (VkCommandBuffer commandBuffer, const PushConstants & pushConstants, VkDescriptorSet descriptorSet) const noexcept;

			/** @brief The work groups of a pass over that many vertices: ⌈count / 64⌉. */
			[[nodiscard]]
			static constexpr uint32_t
			groupCount (uint32_t vertexCount) noexcept
			{
				return vertexCount / WorkgroupSize + (vertexCount % WorkgroupSize != 0 ? 1U : 0U);
			}

			/** @brief The floats after the position that a frame mode reads and writes (0, 3 or 9). */
			[[nodiscard]]
			static constexpr uint32_t
			frameFloats (uint32_t tbnMode) noexcept
			{
				return tbnMode == 0 ? 0U : (tbnMode == 1 ? 3U : 9U);
			}

			/**
			 * @brief Whether the shader stays inside the vertices the constants describe: a position, the frame vectors and
			 * the eight influence floats within one vertex, and every float index of the buffer a 32-bit number.
			 */
			[[nodiscard]]
			static bool fits (const PushConstants & pushConstants) noexcept;

			/**
			 * @brief The vertex layout of a skinned geometry, without addresses: the frame mode from the geometry's flags
			 * (tangent space, else normal, else none) and the influence offset floatsPerVertex - 8.
			 */
			[[nodiscard]]
			static PushConstants vertexLayout (uint32_t vertexCount, uint32_t floatsPerVertex, uint32_t geometryFlags) noexcept;

			/** @brief Whether a layout's vertices hold a position, its frame vectors and the eight influence floats after them, indexable in 32 bits. */
			[[nodiscard]]
			static bool holdsInfluences (const PushConstants & layout) noexcept;

			/**
			 * @brief The constants of an instance whose vertex buffer ends with its four bone indices and four weights (as
			 * the engine lays skinned geometries out): the frame mode from the geometry's flags (tangent space, else
			 * normal, else none) and the influence offset floatsPerVertex - 8, the addresses from the two buffers.
			 * @return Empty, with an Error, when a buffer has no device address or holds fewer than vertexCount vertices,
			 * or the layout does not fit. Any thread.
			 */
			[[nodiscard]]
			static std::optional< PushConstants > describe (const Vulkan::Buffer & source, const Vulkan::Buffer & mirror, uint32_t vertexCount, uint32_t floatsPerVertex, uint32_t geometryFlags);

		private:

			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			std::unique_ptr< Vulkan::ComputePipeline > m_pipeline;
	};
}
