#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <volk.h>

#include "Base/Math/Space3D/Shapes.hpp"
#include "Graphics/OverlayPipeline.hpp"
#include "Graphics/SelectionSource.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
	class DescriptorSet;
	class DescriptorSetLayout;
	class Framebuffer;
	class Image;
	class ImageView;
	class PipelineLayout;
	class Sampler;
}

namespace Ovl::Graphics
{
	class Renderer;
	class SelectionDepthTarget;
	class ViewMatricesInterface;

	namespace RenderTarget
	{
		class Abstract;
	}

	/**
	 * @brief Outlines the highlighted entities over the final image: each frame the depth of those entities alone is
	 * drawn into a SelectionDepthTarget (recordDepth()), then a full-screen composite, scissored to their projected boxes,
	 * draws a line of one colour and width just outside their silhouettes (recordComposite()), at full strength where the
	 * entity is visible and at the hidden opacity where the scene's depth hides it.
	 * @note Threads. recordDepth(), recordComposite() and destroy() run on the rendering thread, inside the recording of
	 * one frame. The style (colour, width, hidden opacity) is one value published atomically: the setters may run on any
	 * thread and the composite reads a consistent style. The pipeline and replaced depth targets go through the renderer's
	 * deferred destructor, since frames in flight may still use them.
	 */
	class SelectionOutline final
	{
		public:

			/** @brief The trace tag. */
			static constexpr auto TracerTag{"SelectionOutline"};

			/** @brief The name of the sampler and of the descriptor-set layout. */
			static constexpr auto ResourceName{"SelectionOutline"};

			/** @brief The size of the composite's push-constant block. */
			static constexpr uint32_t PushConstantSize{48};

			/** @brief The clip w below which a box corner counts as behind the camera. */
			static constexpr float NearClipW{1.0e-4F};

			/** @brief The line widths accepted, in pixels. */
			static constexpr float MinimumWidth{1.0F};
			static constexpr float MaximumWidth{8.0F};

			/** @brief The outline style: displayed (sRGB) colour with alpha 1, line width in pixels, opacity where hidden. */
			struct Style
			{
				std::array< float, 4 > color{1.0F, 0.6F, 0.1F, 1.0F};
				float width{2.0F};
				float hiddenOpacity{0.35F};
			};

			/** @brief A rectangle in framebuffer units (0 at the left or top edge, 1 at the right or bottom edge). */
			struct ScreenArea
			{
				float minimumX{1.0F};
				float minimumY{1.0F};
				float maximumX{0.0F};
				float maximumY{0.0F};

				/** @brief The canonical empty area (1, 1, 0, 0). */
				[[nodiscard]] static constexpr ScreenArea empty () noexcept { return {}; }

				/** @brief The whole screen (0, 0, 1, 1). */
				[[nodiscard]] static constexpr ScreenArea whole () noexcept { return {0.0F, 0.0F, 1.0F, 1.0F}; }

				[[nodiscard]] constexpr bool isEmpty () const noexcept { return minimumX > maximumX || minimumY > maximumY; }

				bool operator== (const ScreenArea & other) const noexcept = default;
			};

			/** @brief The composite's push constants, in the layout of its fragment stage. */
			struct CompositeConstants
			{
				std::array< float, 4 > colorHidden{};
				std::array< float, 2 > texel{};
				float width{0.0F};
				float nearPlane{0.0F};
				float farPlane{0.0F};
				float sceneDepthEnabled{0.0F};
				std::array< float, 2 > padding{};
			};

			static_assert(sizeof(CompositeConstants) == PushConstantSize);

			/** @brief The scene's depth the composite compares against (the grab pass's copy); null pointers for none. */
			struct SceneDepth
			{
				const Vulkan::Image * image{nullptr};
				const Vulkan::ImageView * view{nullptr};
				const Vulkan::Sampler * sampler{nullptr};
			};

			/** @brief Holds no GPU object until the first frame with a highlight. */
			explicit SelectionOutline (Renderer & renderer) noexcept;

			SelectionOutline (const SelectionOutline & copy) = delete;
			SelectionOutline (SelectionOutline && other) = delete;
			SelectionOutline & operator= (const SelectionOutline & copy) = delete;
			SelectionOutline & operator= (SelectionOutline && other) = delete;

			/** @brief Calls destroy(). */
			~SelectionOutline ();

			/** @brief Releases the GPU side (pipeline, layouts, sets, sampler, depth target). Rendering thread, or at termination. */
			void destroy () noexcept;

			/* ---- Style, any thread. ---- */

			/** @brief The line width, clamped to [1, 8] pixels. */
			void setWidth (float width) noexcept;

			/** @brief The opacity where the entity is hidden, clamped to [0, 1]: 0 outlines the visible parts only. */
			void setHiddenOpacity (float opacity) noexcept;

			/** @brief The displayed (sRGB) red, green and blue, each clamped to [0, 1]; alpha is always 1. */
			void setColor (float red, float green, float blue) noexcept;

			[[nodiscard]]
			Style style () const noexcept;

			/* ---- Frame recording, rendering thread. ---- */

			/**
			 * @brief Records the depth pass of the source's highlighted entities, at width x height (the size of the target
			 * the scene was drawn into), with the frame's view matrices. False, recording nothing, with nothing highlighted,
			 * a zero size, boxes that all project off screen or a depth target that cannot be made (traced; tried again next
			 * frame); otherwise true when the source drew something. The view matrices must stay alive until the frame is
			 * recorded.
			 */
			bool recordDepth (const Vulkan::CommandBuffer & commandBuffer, SelectionSource & source, uint32_t width, uint32_t height, ViewMatricesInterface & viewMatrices) noexcept;

			/**
			 * @brief Records the composite into the render pass the caller has begun on the framebuffer (width x height):
			 * only after a recordDepth() that answered true. sceneDepth may be null (every covered pixel then counts as
			 * visible); srgbOutput converts the colour to linear for an sRGB framebuffer. A failure records nothing (traced).
			 */
			void recordComposite (const Vulkan::CommandBuffer & commandBuffer, const Vulkan::Framebuffer & framebuffer, uint32_t width, uint32_t height, const SceneDepth * sceneDepth, const ViewMatricesInterface & viewMatrices, bool srgbOutput) noexcept;

			/* ---- State, for the renderer and diagnostics. ---- */

			/** @brief The area of the last recordDepth() that reached the boxes. */
			[[nodiscard]]
			const ScreenArea & screenArea () const noexcept { return m_screenArea; }

			/** @brief The depth target; null before the first depth pass. */
			[[nodiscard]]
			const std::shared_ptr< SelectionDepthTarget > & depthTarget () const noexcept { return m_depthTarget; }

			/* ---- The decisions, as plain values. ---- */

			/**
			 * @brief The screen area of a box through a render state of the view matrices: its corners in front of the
			 * camera and the crossings of its edges with clip w = NearClipW, unclamped; empty when nothing is in front.
			 */
			[[nodiscard]]
			static ScreenArea projectedArea (const Base::Math::Space3D::AACuboid< float > & box, const ViewMatricesInterface & viewMatrices, uint32_t readStateIndex) noexcept;

			/** @brief The union of the boxes' areas; the whole screen as soon as one box is not sound (see AACuboid::isValid()). */
			[[nodiscard]]
			static ScreenArea boxesArea (const std::vector< Base::Math::Space3D::AACuboid< float > > & boxes, const ViewMatricesInterface & viewMatrices, uint32_t readStateIndex) noexcept;

			/** @brief The composite's scissor: the area in pixels grown by the line width and one pixel; none when it is empty on screen. */
			[[nodiscard]]
			static std::optional< VkRect2D > compositeScissor (const ScreenArea & area, uint32_t width, uint32_t height, float lineWidth) noexcept;

			/** @brief The push constants of a composite over width x height. */
			[[nodiscard]]
			static CompositeConstants compositeConstants (const Style & style, uint32_t width, uint32_t height, float nearPlane, float farPlane, bool sceneDepthEnabled, bool srgbOutput) noexcept;

		private:

			/** @brief The sampler, the layout, one set per frame in flight and the pipeline layout; false (traced) on failure. */
			bool createSharedResources () noexcept;

			/** @brief The depth target of that size: kept, remade (the old one retired) or made. Null (traced) on failure. */
			SelectionDepthTarget * depthTargetOfSize (uint32_t width, uint32_t height, ViewMatricesInterface & viewMatrices) noexcept;

			/** @brief Stores a style made from the current one, without losing a concurrent change. */
			template< typename change_t >
			void changeStyle (change_t change) noexcept;

			Renderer & m_renderer;
			std::shared_ptr< SelectionDepthTarget > m_depthTarget;
			std::shared_ptr< Vulkan::Sampler > m_sampler;
			std::shared_ptr< Vulkan::DescriptorSetLayout > m_descriptorSetLayout;
			std::vector< std::unique_ptr< Vulkan::DescriptorSet > > m_descriptorSets;
			std::shared_ptr< Vulkan::PipelineLayout > m_pipelineLayout;
			OverlayPipelineSlot m_pipeline;
			std::atomic< std::shared_ptr< const Style > > m_style;
			ScreenArea m_screenArea{ScreenArea::whole()};
			bool m_resourcesCreated{false};
	};
}
