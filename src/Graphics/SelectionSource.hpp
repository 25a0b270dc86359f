#pragma once

#include <cstdint>
#include <vector>

#include "Base/Math/Space3D/Shapes.hpp"

namespace Ovl::Vulkan
{
	class CommandBuffer;
}

namespace Ovl::Graphics::RenderTarget
{
	class Abstract;
}

namespace Ovl::Graphics
{
	/**
	 * @brief What the outline needs of the scene it outlines, read on the rendering thread while the frame is recorded:
	 * the highlighted entities' world boxes and the depth pass over them. The scene implements it.
	 */
	class SelectionSource
	{
		public:

			SelectionSource (const SelectionSource & copy) = delete;
			SelectionSource (SelectionSource && other) = delete;
			SelectionSource & operator= (const SelectionSource & copy) = delete;
			SelectionSource & operator= (SelectionSource && other) = delete;

			virtual ~SelectionSource () = default;

			/** @brief One world box per live highlighted entity, in order; empty when nothing is highlighted. */
			[[nodiscard]]
			virtual std::vector< Base::Math::Space3D::AACuboid< float > > highlightedWorldBoundingBoxes () const noexcept = 0;

			/** @brief The render-state slot the frame reads (the index of the view matrices' render state). */
			[[nodiscard]]
			virtual uint32_t renderReadSlot () const noexcept = 0;

			/** @brief Records the depth of the highlighted entities into the target's begun pass; true when something was drawn. */
			virtual bool renderSelectionDepth (RenderTarget::Abstract & target, const Vulkan::CommandBuffer & commandBuffer) noexcept = 0;

		protected:

			SelectionSource () noexcept = default;
	};
}
