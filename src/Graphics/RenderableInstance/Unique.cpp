/*
 * Fills one push block per draw with the matrices of a single object and sends it to the command
 * buffer. Both matrix methods choose a layout from the same contexts: view data alone when the
 * program reads instance transforms, otherwise a layout that carries the model matrix. The offsets
 * must match the push-constant block the bound program declares.
 */
#include "Unique.hpp"

#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "PushLayouts.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		// The push starts at offset 0 and ends with the furthest field written. Without a pipeline
		// layout, or with an empty block, nothing is recorded.
		void
		push (const RenderPassContext & context, const PushConstantContext & pushContext, const PushBlock & block) noexcept
		{
			if ( pushContext.pipelineLayout != nullptr && block.size() > 0 )
			{
				context.commandBuffer->pushConstants(*pushContext.pipelineLayout, pushContext.stageFlags, 0, block.size(), block.data());
			}
		}
	}

	void
	Unique::pushMatricesForRendering (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * worldCoordinates) const noexcept
	{
		const auto & view = *context.viewMatrices;
		const auto state = context.readStateIndex;
		const bool infinity = this->isFlagEnabled(UseInfinityView);
		const auto & viewMatrix = view.viewMatrix(state, infinity, 0);
		const float frame = this->materialFrame(pushContext.layerIndex);
		PushBlock block;

		if ( pushContext.useInstanceTransforms )
		{
			block.matrix(0, pushContext.useAdvancedMatrices ? viewMatrix : view.unjitteredProjectionMatrix(state) * viewMatrix);
			// The matrix above carries no jitter, so the jitter travels beside it: 64 bytes of
			// matrix, two floats up to 72, then the frame, 76 bytes in all.
			block.floats(64, view.projectionJitter().data(), 2);
			block.scalar(72, frame);
			push(context, pushContext, block);

			return;
		}

		const auto model = this->drawModelMatrix(worldCoordinates, view.position(state), state);

		// The cube map case is tested first, so it wins over advanced matrices, and no view or
		// projection is pushed for it.
		if ( context.isCubemap )
		{
			block.matrix(0, model);
			block.scalar(64, frame);
		}
		else if ( pushContext.useAdvancedMatrices )
		{
			/* The model goes as its three affine rows: a whole matrix would end the block at 132 bytes, past 128. */
			block.matrix(0, viewMatrix);
			// Three rows of four floats take 48 bytes, so the rows end at 112, where the frame
			// goes, and the block ends at 116.
			block.affineRows(64, model);
			block.scalar(112, frame);
		}
		else
		{
			block.matrix(0, view.projectionMatrix(state) * viewMatrix * model);
			block.scalar(64, frame);
		}

		push(context, pushContext, block);
	}

	void
	Unique::pushMatricesForShadowCasting (const RenderPassContext & context, const PushConstantContext & pushContext, const Frame * worldCoordinates) const noexcept
	{
		const auto & view = *context.viewMatrices;
		const auto state = context.readStateIndex;
		const auto & viewMatrix = view.viewMatrix(state, false, 0);
		PushBlock block;

		if ( pushContext.useInstanceTransforms )
		{
			// Zero jitter is still written, which keeps the frame at offset 72 as in the rendering
			// layout.
			constexpr std::array< float, 2 > NoJitter{0.0F, 0.0F};

			block.matrix(0, view.unjitteredProjectionMatrix(state) * viewMatrix);
			block.floats(64, NoJitter.data(), 2);
			block.scalar(72, this->materialFrame(pushContext.layerIndex));
			push(context, pushContext, block);

			return;
		}

		const auto model = this->drawModelMatrix(worldCoordinates, view.position(state), state);

		// Only the model is pushed here, 64 bytes; the single-view case below folds view and
		// projection into the matrix.
		if ( context.isCubemap || context.isCascadedShadowMap )
		{
			block.matrix(0, model);
		}
		else
		{
			block.matrix(0, view.unjitteredProjectionMatrix(state) * viewMatrix * model);
		}

		push(context, pushContext, block);
	}

	void
	Unique::bindInstanceModelLayer (const Vulkan::CommandBuffer & commandBuffer, uint32_t layerIndex, uint32_t levelOfDetail, uint32_t /*frameIndex*/) const noexcept
	{
		const auto * renderable = this->renderable();
		// A missing renderable or a level without geometry binds nothing, and the caller is not
		// told.
		const auto * geometry = renderable != nullptr ? renderable->geometry(levelOfDetail) : nullptr;

		if ( geometry != nullptr )
		{
			commandBuffer.bind(*geometry, layerIndex);
		}
	}
}
