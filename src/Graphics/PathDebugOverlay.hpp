#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <volk.h>

#include "Base/Math/Vector.hpp"
#include "Graphics/OverlayPipeline.hpp"
#include "Tessaline/RibbonGLSL.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Framebuffer;
	class PipelineLayout;
	class ShaderStorageBufferObject;
}

namespace Ovl::Scenes
{
	class SceneInstanceTransforms;
}

namespace Ovl::Graphics
{
	class Renderer;
	class ViewMatricesInterface;

	/**
	 * @brief Draws the scene's debug paths (polylines staged for the frame) as flat ribbons of constant width over the
	 * output image, with mitred, bevelled or round joins: one draw of 9 vertices per segment for each path, built in the
	 * vertex shader from the point buffer of the frame in flight (the path-ribbon construction of PathGLSL).
	 * @note Rendering thread only: record() writes the buffer of the current frame in flight, never one the GPU may still
	 * read. Replaced buffers and pipelines go through the renderer's deferred destructor. Failures are traced under
	 * "PathDebugOverlay" and end the overlay of that frame without drawing; a failed creation is retried next frame.
	 */
	class PathDebugOverlay final
	{
		public:

			static constexpr auto TracerTag{"PathDebugOverlay"};

			/** @brief The name of the descriptor set layout (binding 0: the point buffer, vertex stage). */
			static constexpr auto LayoutName{"PathDebugOverlay"};

			/** @brief The buffer head: view and projection matrices, eye, viewport. */
			static constexpr uint32_t HeaderBytes{160};

			/** @brief The points the first buffer holds (two vec4 entries each). */
			static constexpr uint32_t InitialPoints{1024};

			/** @brief The size of a new point buffer: 160 + 1024 × 32 = 32928 bytes. */
			static constexpr uint32_t InitialBufferBytes{HeaderBytes + InitialPoints * 32};

			/** @brief The push constants: span, style, colour, flags. */
			static constexpr uint32_t PushConstantBytes{64};

			using Vector4 = Base::Math::Vector< 4, float >;

			/** @brief One path to draw: its run of points in the point list, its colour and style (see the style of PathGLSL). */
			struct Path
			{
				uint32_t firstPoint{0};
				uint32_t pointCount{0};
				Vector4 color;
				Vector4 style;
			};

			/** @brief Keeps the renderer; makes nothing on the GPU. */
			explicit PathDebugOverlay (Renderer & renderer) noexcept;

			PathDebugOverlay (const PathDebugOverlay &) = delete;
			PathDebugOverlay & operator= (const PathDebugOverlay &) = delete;
			PathDebugOverlay (PathDebugOverlay &&) = delete;
			PathDebugOverlay & operator= (PathDebugOverlay &&) = delete;

			~PathDebugOverlay ();

			/**
			 * @brief Draws the paths of the frame's instance transforms inside the render pass the framebuffer begun, with the
			 * view of the read state. linearColours converts the colours from sRGB first (for an sRGB swap chain, whose
			 * writes encode linear values). Nothing without a size or a path.
			 */
			void record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height,
				const Scenes::SceneInstanceTransforms & transforms, const ViewMatricesInterface & viewMatrices, uint32_t readStateIndex, bool linearColours);

			/** @brief The same from a path list and its world-space points (x, y, z used). A path past the points is skipped (traced once). */
			void record (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height,
				std::span< const Path > paths, std::span< const Vector4 > points, const ViewMatricesInterface & viewMatrices, uint32_t readStateIndex, bool linearColours);

			/** @brief Releases every GPU object; the next record() makes them again. */
			void destroy () noexcept;

			/** @brief The size in bytes of a frame's point buffer; 0 before it exists. */
			[[nodiscard]]
			uint64_t pointBufferBytes (uint32_t frameIndex) const noexcept;

			/** @brief The vertices drawn for a path of this many points: 9 per segment, 6 for a lone one (no bevel). */
			[[nodiscard]]
			static uint32_t vertexCount (uint32_t pointCount) noexcept { return Tessaline::PathGLSL::vertexCount(pointCount); }

			/** @brief An sRGB colour channel in linear light. */
			[[nodiscard]]
			static float srgbToLinear (float channel) noexcept;

			/** @brief The GLSL of the vertex and fragment stages. */
			[[nodiscard]]
			static std::string vertexShaderSource ();

			[[nodiscard]]
			static std::string fragmentShaderSource ();

		private:

			bool createSharedResources ();

			/** @brief Writes the floats into a frame's buffer, doubling it (and rewriting its set) until they fit. */
			bool upload (uint32_t frameIndex, const std::vector< float > & data);

			Renderer & m_renderer;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			std::vector< std::unique_ptr< Vulkan::ShaderStorageBufferObject > > m_pointBuffers;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			OverlayPipelineSlot m_pipeline;
			std::vector< float > m_uploadData;
			bool m_created{false};
			bool m_pastPointsTraced{false};
			bool m_shortPathTraced{false};
	};
}
