#pragma once

#include <memory>

#include "Abstract.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	/**
	 * @brief One object: its matrices are pushed as push constants before each draw. The visual, beam and path
	 * components make one per entity. Construction cannot fail.
	 */
	class Unique final : public Abstract
	{
		public:

			/** @brief The bytes of the advanced-matrices push: the view, the model's three affine rows and the frame. */
			static constexpr uint32_t AdvancedMatricesBytes{116};

			Unique (std::shared_ptr< const Renderable::Abstract > renderable, uint32_t flags) noexcept : Abstract{std::move(renderable), flags} { }

			[[nodiscard]] bool useModelUniformBufferObject () const noexcept override { return true; }
			[[nodiscard]] bool useModelVertexBufferObject () const noexcept override { return false; }
			[[nodiscard]] uint32_t instanceCount () const noexcept override { return 1; }
			[[nodiscard]] bool isModelMatricesCreated () const noexcept override { return true; }

			void pushMatricesForShadowCasting (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * worldCoordinates) const noexcept override;

			void pushMatricesForRendering (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * worldCoordinates) const noexcept override;

			/** @brief Binds the renderable's geometry of the level for the layer. */
			void bindInstanceModelLayer (const Vulkan::CommandBuffer & commandBuffer, uint32_t layerIndex, uint32_t levelOfDetail, uint32_t frameIndex) const noexcept override;
	};
}
