/*
 * Turns a render, shadow or TBN space request into Vulkan commands for one renderable instance.
 * render() and castShadows() share a path: resolve a program, settle the range of instances, bind
 * pipeline, viewport, geometry and descriptor sets, push constants, then let a draw method choose
 * between mesh tasks, a pulled ribbon, plain geometry and adaptive ranges. An optional
 * RenderStateTracker, carried from call to call, remembers what is bound so that repeats are
 * skipped; Vulkan bindings do not carry over to another command buffer, so a tracker's content
 * must not either. Both methods return false solely to refuse a run of transforms, before anything
 * is recorded, and true otherwise, even when nothing was drawn.
 */
#include "Abstract.hpp"
#include "PathPoints.hpp"

#include <cstring>

#include "Graphics/Frustum.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/ViewMatricesInterface.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/SetIndexes.hpp"
#include "Tracer.hpp"
#include "Vulkan/CommandBuffer.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"

/* Recording the draws of an instance: the program of the pass, the sets in their order, the pushes and the draw. */

namespace Ovl::Graphics::RenderableInstance
{
	using Tessaline::SetType;

	namespace
	{
		/* Binds a program's pipeline unless the pass has it bound already; a pipeline change forgets every set bound
		 * under the previous layout. */
		void
		bindPipeline (const Vulkan::CommandBuffer & commandBuffer, const Tessaline::Program & program, RenderStateTracker * tracker)
		{
			const auto pipelineHandle = program.graphicsPipeline()->handle();

			// Without a tracker nothing is known about the bound state, so the bind is recorded
			// every time.
			if ( tracker != nullptr && tracker->pipeline == pipelineHandle )
			{
				return;
			}

			commandBuffer.bind(*program.graphicsPipeline());

			if ( tracker != nullptr )
			{
				// Sets bound under one pipeline layout may be disturbed when another layout comes
				// into use. Clearing the handles makes the next bindSet() of each type record a
				// real bind instead of trusting a stale one. The viewport and geometry fields are
				// left alone: vertex and index buffer bindings survive a pipeline change.
				tracker->pipeline = pipelineHandle;
				tracker->materialSet = VK_NULL_HANDLE;
				tracker->lightSet = VK_NULL_HANDLE;
				// -1 matches no offset from 0 upwards, so the first light bound after a pipeline
				// change cannot pass for a repeat.
				tracker->lightOffset = -1;
				tracker->viewSet = VK_NULL_HANDLE;
				tracker->sceneTransformsSet = VK_NULL_HANDLE;
				tracker->bindlessSet = VK_NULL_HANDLE;
			}
		}

		/**
		 * @brief Draws a ribbon whose vertices its shaders make from its points (a geometry without vertex or index
		 * buffer beside path points): as many vertices as the read slot's points need, none for a slot without.
		 * @return false when the instance is not such a ribbon (the geometry's own draw applies).
		 */
		bool
		drawPulledRibbon (const PathPoints * pathPoints, const Geometry::Interface & geometry, const Vulkan::CommandBuffer & commandBuffer, uint32_t readStateIndex, uint32_t firstInstance, uint32_t count) noexcept
		{
			if ( pathPoints == nullptr || geometry.vertexBufferObject() != nullptr || geometry.useIndexBuffer() )
			{
				return false;
			}

			const auto vertexCount = pathPoints->slot(readStateIndex).vertexCount;

			// A slot without vertices records nothing but still returns true below. Returning
			// false would send the caller on to an ordinary draw of a geometry that has no buffers
			// to bind.
			if ( vertexCount > 0 )
			{
				commandBuffer.draw(vertexCount, count, 0, firstInstance);
			}

			return true;
		}

		/** @brief 32 bytes of per-draw constants: four floats, the view position, then a word. */
		struct DrawConstants
		{
			// The member order is the byte layout sent to the shaders: values at 0, viewPosition
			// at 12 bytes from offset 16, word at 28. Reordering or widening a member moves what
			// the shaders read.
			std::array< float, 4 > values{};
			std::array< float, 3 > viewPosition{};
			uint32_t word{0};
		};

		// 16 + 12 + 4 bytes with no padding. The pushes pass sizeof(constants) as their size, so a
		// grown struct would write past the range reserved for it.
		static_assert(sizeof(DrawConstants) == 32);

		// Replaces a null name by "?", because streaming a null character pointer is undefined
		// behaviour.
		[[nodiscard]]
		const char *
		passText (RenderPassType type) noexcept
		{
			const char * text = to_cstring(type);

			return text != nullptr ? text : "?";
		}
	}

	// Looks the pass up in a 16-bit mask, bit n answering for the enumerator of value n. For value
	// 3, 0xCAD8 >> 3 is 0x195B, whose low bit is 1: true. For value 5 the shift gives 0x656, low
	// bit 0: false. The mask depends on the enumerator values, so renumbering RenderPassType means
	// rebuilding it.
	bool
	Abstract::passUsesShadowMap (RenderPassType renderPassType) noexcept
	{
		constexpr uint32_t ShadowMapPasses{0xCAD8};
		const auto number = static_cast< uint32_t >(renderPassType);

		// The bound is tested first: shifting a 32-bit value by 32 or more is undefined, and
		// values from 16 up have no bit in the mask.
		return number < 16 && ((ShadowMapPasses >> number) & 1U) != 0;
	}

	// Gathers from the program what the push methods and draw methods need to agree on. The
	// context keeps a plain pointer to the layout, so the program has to outlive it. Passing false
	// for allowInstanceTransforms turns per-instance transforms off even when the program supports
	// them.
	PushConstantContext
	Abstract::makePushContext (const Tessaline::Program & program, uint32_t layerIndex, bool allowInstanceTransforms) noexcept
	{
		PushConstantContext context;
		context.pipelineLayout = program.pipelineLayout().get();
		context.layerIndex = layerIndex;
		context.useAdvancedMatrices = program.wasAdvancedMatricesEnabled();
		context.useBillboarding = program.wasBillBoardingEnabled();
		context.useInstanceTransforms = allowInstanceTransforms && program.wasInstanceTransformsEnabled();

		/* The pushes name exactly the stages of the layout's ranges: another set of stages is a validation error. */
		VkShaderStageFlags stages = 0;

		if ( context.pipelineLayout != nullptr )
		{
			for ( const auto & range : context.pipelineLayout->pushConstantRanges() )
			{
				stages |= range.stageFlags;
			}
		}

		// Vulkan refuses a push with no stage at all, so a layout without ranges, or no layout,
		// falls back to the vertex stage.
		context.stageFlags = stages != 0 ? stages : VkShaderStageFlags{VK_SHADER_STAGE_VERTEX_BIT};

		return context;
	}

	// The material's current frame number serves directly as a sub-geometry index, so the geometry
	// needs one sub-geometry per frame, in frame order.
	uint32_t
	Abstract::animatedSubGeometry (uint32_t layerIndex) const noexcept
	{
		return static_cast< uint32_t >(this->materialFrame(layerIndex));
	}

	// Binds one set at the index the program gives its type, skipping the command when the tracker
	// shows the same set and offset in place. It returns false in one case: the program declares
	// the set but the caller has none. Drawing then would read an unbound set, so callers must
	// abandon the draw. The label is used for that trace alone.
	bool
	Abstract::bindSet (const Vulkan::CommandBuffer & commandBuffer, const Tessaline::Program & program, uint8_t setType, const Vulkan::DescriptorSet * set, const char * label, const RenderTarget::Abstract & renderTarget, VkDescriptorSet * trackedSet, const int64_t * dynamicOffset, int32_t * trackedOffset) const
	{
		const auto index = program.setIndexes().set(static_cast< SetType >(setType));

		// A program that does not declare this set needs nothing, so even a null set counts as
		// success here. This lets callers offer every set they hold without asking first.
		if ( index == Tessaline::SetIndexes::Unset )
		{
			return true;
		}

		if ( set == nullptr )
		{
			this->traceMissingDescriptorSet(label, renderTarget);

			return false;
		}

		const bool sameSet = trackedSet != nullptr && *trackedSet == set->handle();
		// One set can serve several blocks through its dynamic offset, so the handle alone is not
		// enough. With the same set at offset 256 and then 512, sameSet is true but sameOffset is
		// false, and the set is bound again at 512.
		const bool sameOffset = dynamicOffset == nullptr || trackedOffset == nullptr || *trackedOffset == static_cast< int32_t >(*dynamicOffset);

		if ( sameSet && sameOffset )
		{
			return true;
		}

		// Vulkan wants exactly one offset per dynamic descriptor in the set. Whether the pointer
		// is null therefore has to follow the set's layout, not the value of the offset: an offset
		// of 0 must still be passed.
		if ( dynamicOffset != nullptr )
		{
			commandBuffer.bind(*set, *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, index, static_cast< uint32_t >(*dynamicOffset));
		}
		else
		{
			commandBuffer.bind(*set, *program.pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, index);
		}

		// The tracker is written once the bind is recorded, so the failure path above leaves it
		// describing what is really bound.
		if ( trackedSet != nullptr )
		{
			*trackedSet = set->handle();
		}

		if ( trackedOffset != nullptr && dynamicOffset != nullptr )
		{
			*trackedOffset = static_cast< int32_t >(*dynamicOffset);
		}

		return true;
	}

	// Binds the sets that place the instance, common to the rendering and shadow paths: the view,
	// the scene's transforms, then the model's own set. The first failure stops the sequence.
	bool
	Abstract::bindPlacementSets (const Vulkan::CommandBuffer & commandBuffer, const Tessaline::Program & program, const RenderTarget::Abstract & target, const Vulkan::DescriptorSet * instanceTransformsSet, uint32_t levelOfDetail, RenderStateTracker * tracker) const
	{
		if ( !this->bindSet(commandBuffer, program, static_cast< uint8_t >(SetType::PerView), target.viewMatrices().descriptorSet(), "PerView", target, tracker != nullptr ? &tracker->viewSet : nullptr, nullptr, nullptr) )
		{
			return false;
		}

		if ( !this->bindSet(commandBuffer, program, static_cast< uint8_t >(SetType::PerSceneTransforms), instanceTransformsSet, "PerSceneTransforms", target, tracker != nullptr ? &tracker->sceneTransformsSet : nullptr, nullptr, nullptr) )
		{
			return false;
		}

		// The per-model set goes through its own method and has no tracker entry, so it is bound
		// on every call for a program that declares it.
		if ( const auto index = program.setIndexes().set(SetType::PerModel); index != Tessaline::SetIndexes::Unset )
		{
			return this->bindPerModelSet(commandBuffer, *program.pipelineLayout(), index, levelOfDetail, target);
		}

		return true;
	}

	// Adds the light, material and bindless sets to the placement sets. The caller must have
	// checked the renderable and the render target, which are dereferenced here without a test.
	bool
	Abstract::bindRenderingSets (const RenderRequest & request, const Tessaline::Program & program, const RenderPassContext & context, RenderStateTracker * tracker) const
	{
		const auto & commandBuffer = *context.commandBuffer;
		const auto & target = *request.renderTarget;
		const auto * material = this->renderable()->material(request.layerIndex);

		if ( !this->bindPlacementSets(commandBuffer, program, target, request.instanceTransformsSet, request.levelOfDetail, tracker) )
		{
			return false;
		}

		// The light offers a different set depending on whether the pass samples a shadow map.
		// Without a light the set stays null, which bindSet() accepts for a program that declares
		// no PerLight set and reports for one that does.
		const Vulkan::DescriptorSet * lightSet = request.light != nullptr ? request.light->lightDescriptorSet(passUsesShadowMap(request.renderPassType)) : nullptr;
		const int64_t lightOffset = request.light != nullptr ? static_cast< int64_t >(request.light->lightBlockOffset()) : 0;

		if ( !this->bindSet(commandBuffer, program, static_cast< uint8_t >(SetType::PerLight), lightSet, "PerLight", target, tracker != nullptr ? &tracker->lightSet : nullptr, &lightOffset, tracker != nullptr ? &tracker->lightOffset : nullptr) )
		{
			return false;
		}

		// The material's set is chosen by frame index, so the same material may give another
		// handle in another frame; the tracker compares handles, not materials.
		const auto * materialSet = material != nullptr ? material->descriptorSet(context.frameIndex) : nullptr;

		if ( !this->bindSet(commandBuffer, program, static_cast< uint8_t >(SetType::PerModelLayer), materialSet, "PerModelLayer (material)", target, tracker != nullptr ? &tracker->materialSet : nullptr, nullptr, nullptr) )
		{
			return false;
		}

		return this->bindSet(commandBuffer, program, static_cast< uint8_t >(SetType::PerBindless), request.bindlessSet, "PerBindless", target, tracker != nullptr ? &tracker->bindlessSet : nullptr, nullptr, nullptr);
	}

	// Decides which transforms a draw covers. A requested count of 0 means the instance draws
	// itself: with m_transformIndex 40 and 3 instances the result is first 40, count 3. Any other
	// count is a run handed in by the caller, returned as it is or refused with an empty result.
	std::optional< TransformRange >
	Abstract::drawnInstances (TransformRange requested, const Tessaline::Program & program, const PushConstantContext & pushContext) const noexcept
	{
		if ( requested.count == 0 )
		{
			return TransformRange{m_transformIndex, this->instanceCount()};
		}

		/* A run takes one entry per instance through gl_InstanceIndex: only a vertex program reading the transforms
		 * per instance places it; a ribbon reads its own points, a mesh program its own surface. */
		if ( !pushContext.useInstanceTransforms || program.meshShader() != nullptr || m_pathPoints != nullptr )
		{
			return std::nullopt;
		}

		return requested;
	}

	// Returns false when the caller's run of transforms cannot be drawn in one go and must be
	// drawn another way. True does not promise a draw: an empty instance, an absent program or
	// geometry and a missing set all end in true, so the caller does not try again.
	bool
	Abstract::render (const RenderRequest & request, const Vulkan::CommandBuffer & commandBuffer, RenderStateTracker * tracker) const
	{
		const auto count = this->instanceCount();
		const auto * renderable = this->renderable();

		if ( count == 0 || renderable == nullptr || request.renderTarget == nullptr )
		{
			return true;
		}

		const auto & target = *request.renderTarget;
		// The render pass handle is part of the cache key because a Vulkan pipeline can be used
		// only within a render pass compatible with the one it was made for.
		const auto handle = this->layerRenderPassHandle(target, request.layerIndex);
		/* The caller hands the bindless set exactly when the renderer has the table. */
		const auto key = this->buildProgramCacheKey(Renderable::ProgramType::Rendering, request.renderPassType, handle, request.layerIndex, false, request.bindlessSet != nullptr);
		const auto program = this->resolveProgram(request.renderTarget, key);

		// A program may be found while its pipeline or layout is not there yet; all three are
		// dereferenced further down, so any null skips the draw.
		if ( program == nullptr || program->graphicsPipeline() == nullptr || program->pipelineLayout() == nullptr )
		{
			const auto * material = renderable->material(request.layerIndex);
			const char * type = to_cstring(target.renderTargetType());

			TraceWarning{TracerTag} << "There is no suitable render program for the renderable instance (Maybe in loading stage)!\n"
				"  Renderable  : " << renderable->name() << "\n"
				"  Material\t: " << (material != nullptr ? material->name() : std::string{"null"}) << "\n"
				"  RenderTarget: " << (type != nullptr ? type : "?") << " (" << target.width() << "x" << target.height() << ")\n"
				"  RenderPass  : " << passText(request.renderPassType) << "\n"
				"  Layer\t   : " << request.layerIndex << "\n"
				"  CacheKey\t: ProgramType=Rendering, RPHandle=" << handle << ", Lighting=" << (key.isLightingEnabled ? "yes" : "no") << ", Bindless=" << (key.useBindless ? "yes" : "no") << "\n"
				"  BrokenState : " << (this->isFlagEnabled(BrokenState) ? "YES (shader generation failed earlier)" : "no");

			return true;
		}

		const auto * geometry = renderable->geometry(request.levelOfDetail);

		if ( geometry == nullptr )
		{
			return true;
		}

		const auto pushContext = makePushContext(*program, request.layerIndex, true);
		const auto instances = this->drawnInstances(request.transforms, *program, pushContext);

		// The refusal comes before the first recorded command. The command buffer and the tracker
		// are still untouched, so the caller can take its other path straight away.
		if ( !instances.has_value() || (request.transforms.count > 0 && geometry->isAdaptiveLOD()) )
		{
			return false;
		}

		bindPipeline(commandBuffer, *program, tracker);

		// The viewport is recorded once per tracker and is not forgotten on a pipeline change, so
		// one tracker must not span two targets.
		if ( tracker == nullptr || !tracker->viewportSet )
		{
			target.setViewport(commandBuffer);

			if ( tracker != nullptr )
			{
				tracker->viewportSet = true;
			}
		}

		const auto instanceBuffer = this->instanceModelBufferHandle();

		// Vertex input is bound again when any part of its identity changes. The level of detail
		// is not compared itself: it already chose the geometry pointer above. The instance buffer
		// is compared because two instances can share a geometry and a layer while having model
		// buffers of their own.
		if ( tracker == nullptr || !tracker->geometryBound || tracker->geometry != geometry || tracker->layerIndex != request.layerIndex || tracker->instanceBuffer != instanceBuffer )
		{
			this->bindInstanceModelLayer(commandBuffer, request.layerIndex, request.levelOfDetail, request.frameIndex);

			if ( tracker != nullptr )
			{
				tracker->geometry = geometry;
				tracker->layerIndex = request.layerIndex;
				tracker->instanceBuffer = instanceBuffer;
				tracker->geometryBound = true;
			}
		}

		// The last flag is isCascadedShadowMap, which stays false on the rendering path.
		RenderPassContext context{&commandBuffer, &target.viewMatrices(), request.readStateIndex, request.frameIndex, target.isCubemap(), false};

		this->pushMatricesForRendering(context, pushContext, request.worldCoordinates);

		/* A cube drawn one pass per face: each pass's programs take the face's view from the pushed face. */
		if ( context.isCubemap && target.layerPassCount() > 1 )
		{
			// This writes the 4 bytes of the face index alone; the matrices pushed just before
			// keep their values.
			commandBuffer.pushConstants(*pushContext.pipelineLayout, pushContext.stageFlags, program->cascadeIndexPushConstantOffset(), sizeof(uint32_t), &request.facePass);
		}

		// The pipeline and buffers bound so far stay valid and tracked, so the next instance can
		// still profit from them.
		if ( !this->bindRenderingSets(request, *program, context, tracker) )
		{
			return true;
		}

		this->drawRenderedGeometry(*geometry, *program, target, context, pushContext, *instances, request.layerIndex);

		return true;
	}

	// Tries the ways of drawing in a fixed order: mesh tasks, pulled ribbon, plain geometry,
	// adaptive ranges. The first two must come first, since they do not draw from the vertex and
	// index buffers that the later ones rely on. Everything must be bound and the matrices pushed
	// before the call.
	void
	Abstract::drawRenderedGeometry (const Geometry::Interface & geometry, const Tessaline::Program & program, const RenderTarget::Abstract & renderTarget, const RenderPassContext & context, const PushConstantContext & pushContext, TransformRange instances, uint32_t layerIndex) const
	{
		const auto & commandBuffer = *context.commandBuffer;
		// In Vulkan gl_InstanceIndex starts at the first instance. With first 40 and count 3 the
		// shaders see 40, 41 and 42 and read those transforms; a program that does not read them
		// per instance starts at 0.
		const uint32_t firstInstance = pushContext.useInstanceTransforms ? instances.first : 0;
		const uint32_t count = instances.count;
		const bool multiLayer = this->renderable()->layerCount() > 1;

		if ( program.meshShader() != nullptr )
		{
			const auto surface = geometry.meshShadingSurfaceFor(context.viewMatrices->position(context.readStateIndex));

			// A surface with no cells in one direction would launch no task group, so the push is
			// skipped as well. There is no fallback: a mesh program has no vertex stage to draw
			// with.
			if ( surface.has_value() && surface->cellCountX != 0 && surface->cellCountZ != 0 && pushContext.pipelineLayout != nullptr )
			{
				const auto & position = context.viewMatrices->position(context.readStateIndex);
				const DrawConstants constants{{surface->originX, surface->originZ, surface->cellSize, surface->textureCoordinateScale}, {position[0], position[1], position[2]}, firstInstance};

				commandBuffer.pushConstants(*pushContext.pipelineLayout, pushContext.stageFlags, program.meshSurfacePushConstantOffset(), sizeof(constants), &constants);
				// One task group per cell: 16 by 8 cells launch 128 groups.
				commandBuffer.drawMeshTasks(surface->cellCountX, surface->cellCountZ, 1);
			}

			return;
		}

		if ( drawPulledRibbon(m_pathPoints.get(), geometry, commandBuffer, context.readStateIndex, firstInstance, count) )
		{
			return;
		}

		if ( !geometry.isAdaptiveLOD() )
		{
			// Here the material frame chooses the sub-geometry and takes precedence over the
			// layer, even for a renderable with several layers.
			if ( geometry.isFlagEnabled(Geometry::EnablePrimaryTextureCoordinates | Geometry::Enable3DPrimaryTextureCoordinates) )
			{
				commandBuffer.drawWithFirstInstance(geometry, firstInstance, this->animatedSubGeometry(layerIndex), count);
			}
			else if ( multiLayer )
			{
				// For a renderable with several layers, the layer index is also the sub-geometry
				// index.
				commandBuffer.drawWithFirstInstance(geometry, firstInstance, layerIndex, count);
			}
			else
			{
				commandBuffer.drawWithFirstInstance(geometry, firstInstance, count);
			}

			return;
		}

		// A cube or a cascaded map covers several views at once, and frustum 0 would describe a
		// single one of them. A null frustum is passed instead.
		const bool frustumless = renderTarget.isCubemap() || renderTarget.isCascadedShadowMap();
		const auto * frustum = frustumless ? nullptr : &context.viewMatrices->frustum(context.readStateIndex, 0);
		const auto & position = context.viewMatrices->position(context.readStateIndex);
		const uint64_t frame = s_skinningFrameCursor.load(std::memory_order_acquire);

		// The preparation for this viewpoint has to stay ahead of the loops, which read their
		// counts and ranges from the same geometry. The frame value is passed by address from a
		// local, so the pointer is good only until this method returns.
		geometry.prepareAdaptiveRendering(position, frustum, &frame);

		const auto * vertexStage = program.perVertexStage();
		const bool pushes = vertexStage != nullptr && program.pipelineLayout() != nullptr && geometry.isFlagEnabled(Geometry::EnableHeightfieldSurface);

		for ( uint32_t index = 0; index < geometry.getAdaptiveDrawCallCount(); ++index )
		{
			const auto range = geometry.getAdaptiveDrawCallRange(index);

			if ( pushes )
			{
				// Constants belong to one range, so they are pushed again ahead of each draw:
				// three ranges record three pairs of push and draw. A push recorded after its draw
				// would reach the following range instead.
				const DrawConstants constants{geometry.getAdaptiveDrawCallConstants(index), {position[0], position[1], position[2]}, 0};

				commandBuffer.pushConstants(*pushContext.pipelineLayout, pushContext.stageFlags, program.heightfieldPushConstantOffset(), sizeof(constants), &constants);
			}

			commandBuffer.drawIndexed(range[0], range[1], count, firstInstance);
		}

		for ( uint32_t index = 0; index < geometry.getStitchingDrawCallCount(); ++index )
		{
			const auto range = geometry.getStitchingDrawCallRange(index);

			commandBuffer.drawIndexed(range[0], range[1], count, firstInstance);
		}
	}

	// The shadow counterpart of bindRenderingSets(): placement sets and material, with no light or
	// bindless set. The key in castShadows() asks for a program without bindless accordingly.
	bool
	Abstract::bindShadowSets (const ShadowRequest & request, const Tessaline::Program & program, const RenderPassContext & context, RenderStateTracker * tracker) const
	{
		const auto & commandBuffer = *context.commandBuffer;
		const auto & target = *request.renderTarget;
		const auto * material = this->renderable()->material(request.layerIndex);

		if ( !this->bindPlacementSets(commandBuffer, program, target, request.instanceTransformsSet, request.levelOfDetail, tracker) )
		{
			return false;
		}

		const auto * materialSet = material != nullptr ? material->descriptorSet(context.frameIndex) : nullptr;

		return this->bindSet(commandBuffer, program, static_cast< uint8_t >(SetType::PerModelLayer), materialSet, "PerModelLayer (material)", target, tracker != nullptr ? &tracker->materialSet : nullptr, nullptr, nullptr);
	}

	// Follows the path of render() with a program of type ShadowCasting. False is returned for a
	// run alone; an instance drawing its own transforms gets true whatever happens, with an error
	// traced if its program is absent.
	bool
	Abstract::castShadows (const ShadowRequest & request, const Vulkan::CommandBuffer & commandBuffer, RenderStateTracker * tracker) const
	{
		const auto count = this->instanceCount();
		const auto * renderable = this->renderable();

		if ( count == 0 || renderable == nullptr || request.renderTarget == nullptr )
		{
			return true;
		}

		const auto & target = *request.renderTarget;
		const auto handle = mainRenderPassHandle(target);
		const bool run = request.transforms.count > 0;
		// Whether this is a run goes into the key, so a run and a single instance can resolve to
		// different programs. The pass type is fixed to SimplePass, since a shadow request carries
		// none.
		const auto program = this->resolveProgram(request.renderTarget, this->buildProgramCacheKey(Renderable::ProgramType::ShadowCasting, RenderPassType::SimplePass, handle, request.layerIndex, false, false, run));

		if ( program == nullptr || program->graphicsPipeline() == nullptr || program->pipelineLayout() == nullptr )
		{
			/* A run without its variant is drawn instance by instance by the caller. */
			if ( run )
			{
				return false;
			}

			const char * type = to_cstring(target.renderTargetType());

			TraceError{TracerTag} << "There is no suitable shadow program for the renderable instance !\n"
				"  Renderable  : " << renderable->name() << "\n"
				"  RenderTarget: " << (type != nullptr ? type : "?") << " (" << target.width() << "x" << target.height() << ")\n"
				"  Layer\t   : " << request.layerIndex << "\n"
				"  CacheKey\t: ProgramType=ShadowCasting, RPHandle=" << handle << "\n"
				"  BrokenState : " << (this->isFlagEnabled(BrokenState) ? "YES (shader generation failed earlier)" : "no");

			return true;
		}

		const auto pushContext = makePushContext(*program, request.layerIndex, true);
		const auto instances = this->drawnInstances(request.transforms, *program, pushContext);
		const auto * geometry = renderable->geometry(request.levelOfDetail);

		// A null geometry refuses a run, but lets a single instance through: drawShadowCaster()
		// then returns without drawing.
		if ( !instances.has_value() || (request.transforms.count > 0 && (geometry == nullptr || geometry->isAdaptiveLOD())) )
		{
			return false;
		}

		bindPipeline(commandBuffer, *program, tracker);

		if ( tracker == nullptr || !tracker->viewportSet )
		{
			target.setViewport(commandBuffer);

			if ( tracker != nullptr )
			{
				tracker->viewportSet = true;
			}
		}

		RenderPassContext context{&commandBuffer, &target.viewMatrices(), request.readStateIndex, request.frameIndex, target.isCubemap(), target.isCascadedShadowMap()};

		// The sets are bound before the buffers and pushes, so a missing one ends the work early.
		if ( !this->bindShadowSets(request, *program, context, tracker) )
		{
			return true;
		}

		// The buffers are bound on each call; the tracker's geometry fields are neither read nor
		// written on this path.
		this->bindInstanceModelLayer(commandBuffer, request.layerIndex, request.levelOfDetail, request.frameIndex);
		this->pushMatricesForShadowCasting(context, pushContext, request.worldCoordinates);

		/* The layer of a pass: a cascade, or the face of a cube drawn one pass per face (the programs of both take
		 * it at the same offset, each pass draws with its own view). */
		if ( context.isCascadedShadowMap || (context.isCubemap && target.layerPassCount() > 1) )
		{
			commandBuffer.pushConstants(*pushContext.pipelineLayout, pushContext.stageFlags, program->cascadeIndexPushConstantOffset(), sizeof(uint32_t), &request.cascadeIndex);
		}

		this->drawShadowCaster(geometry, *program, target, context, pushContext, *instances, request.viewPosition, request.cascadeIndex, request.layerIndex);

		return true;
	}

	// Detail is chosen from the viewPosition given in the request, where drawRenderedGeometry()
	// asks the target's view matrices. The frustum, by contrast, comes from the target.
	void
	Abstract::drawShadowCaster (const Geometry::Interface * geometry, const Tessaline::Program & program, const RenderTarget::Abstract & renderTarget, const RenderPassContext & context, const PushConstantContext & pushContext, TransformRange instances, const Vector3 & viewPosition, uint32_t cascadeIndex, uint32_t layerIndex) const
	{
		if ( geometry == nullptr )
		{
			return;
		}

		const auto & commandBuffer = *context.commandBuffer;
		const uint32_t count = instances.count;
		const bool multiLayer = this->renderable()->layerCount() > 1;

		if ( program.meshShader() != nullptr )
		{
			// As in the rendering path, an absent or empty surface draws nothing.
			const auto surface = geometry->meshShadingSurfaceFor(viewPosition);

			if ( surface.has_value() && surface->cellCountX != 0 && surface->cellCountZ != 0 && pushContext.pipelineLayout != nullptr )
			{
				const DrawConstants constants{{surface->originX, surface->originZ, surface->cellSize, surface->textureCoordinateScale}, {viewPosition[0], viewPosition[1], viewPosition[2]}, 0};

				commandBuffer.pushConstants(*pushContext.pipelineLayout, pushContext.stageFlags, program.meshSurfacePushConstantOffset(), sizeof(constants), &constants);
				commandBuffer.drawMeshTasks(surface->cellCountX, surface->cellCountZ, 1);
			}

			return;
		}

		if ( geometry->isAdaptiveLOD() )
		{
			// Kept in a local because its address is handed to the preparation below. It stays
			// empty for a cube, whose faces look in every direction, and null is passed then.
			std::optional< Frustum > volume;

			if ( !renderTarget.isCubemap() )
			{
				// Each cascade has its own frustum: cascade 2 uses frustum 2, while a map without
				// cascades uses frustum 0. It is turned into a caster volume because something
				// outside the view can still throw a shadow into it.
				volume = context.viewMatrices->frustum(context.readStateIndex, context.isCascadedShadowMap ? cascadeIndex : 0).shadowCasterVolume();
			}

			const uint64_t frame = s_skinningFrameCursor.load(std::memory_order_acquire);
			geometry->prepareAdaptiveRendering(viewPosition, volume.has_value() ? &*volume : nullptr, &frame);

			for ( uint32_t index = 0; index < geometry->getAdaptiveDrawCallCount(); ++index )
			{
				const auto range = geometry->getAdaptiveDrawCallRange(index);
				commandBuffer.drawIndexed(range[0], range[1], count, 0);
			}

			for ( uint32_t index = 0; index < geometry->getStitchingDrawCallCount(); ++index )
			{
				const auto range = geometry->getStitchingDrawCallRange(index);
				commandBuffer.drawIndexed(range[0], range[1], count, 0);
			}

			return;
		}

		const uint32_t firstInstance = pushContext.useInstanceTransforms ? instances.first : 0;

		if ( geometry->isFlagEnabled(Geometry::EnablePrimaryTextureCoordinates | Geometry::Enable3DPrimaryTextureCoordinates) )
		{
			commandBuffer.drawWithFirstInstance(*geometry, firstInstance, this->animatedSubGeometry(layerIndex), count);

			return;
		}

		if ( drawPulledRibbon(m_pathPoints.get(), *geometry, commandBuffer, context.readStateIndex, firstInstance, count) )
		{
			return;
		}

		if ( multiLayer )
		{
			commandBuffer.drawWithFirstInstance(*geometry, firstInstance, layerIndex, count);
		}
		else
		{
			commandBuffer.drawWithFirstInstance(*geometry, firstInstance, count);
		}
	}

	// Draws at level of detail 0 and frame index 0 and takes no tracker: the pipeline, viewport
	// and buffers are bound unconditionally, and a tracker in use on the same command buffer does
	// not learn of it.
	void
	Abstract::renderTBNSpace (uint32_t readStateIndex, const TargetPointer & renderTarget, uint32_t layerIndex, const Frame * worldCoordinates, const Vulkan::CommandBuffer & commandBuffer) const
	{
		const auto count = this->instanceCount();
		const auto * renderable = this->renderable();

		if ( count == 0 || renderable == nullptr || renderTarget == nullptr )
		{
			return;
		}

		const auto & target = *renderTarget;
		const auto program = this->resolveProgram(renderTarget, this->buildProgramCacheKey(Renderable::ProgramType::TBNSpace, RenderPassType::SimplePass, mainRenderPassHandle(target), layerIndex, false));

		if ( program == nullptr || program->graphicsPipeline() == nullptr || program->pipelineLayout() == nullptr )
		{
			TraceError{TracerTag} << "There is no suitable TBN space program for the renderable instance (Renderable:" << renderable->name() << ") !";

			return;
		}

		const auto * geometry = renderable->geometry(0);

		if ( geometry == nullptr )
		{
			return;
		}

		commandBuffer.bind(*program->graphicsPipeline());
		target.setViewport(commandBuffer);

		// The view set goes to index 0 directly, without asking the program's set indexes, so
		// programs of this type must keep the view there.
		if ( this->useModelVertexBufferObject() && target.viewMatrices().descriptorSet() != nullptr )
		{
			commandBuffer.bind(*target.viewMatrices().descriptorSet(), *program->pipelineLayout(), VK_PIPELINE_BIND_POINT_GRAPHICS, 0);
		}

		this->bindInstanceModelLayer(commandBuffer, layerIndex, 0, 0);

		const RenderPassContext context{&commandBuffer, &target.viewMatrices(), readStateIndex, 0, target.isCubemap(), false};
		// Instance transforms are switched off because the draws below name no first instance:
		// they could not point the shaders at this instance's entry in the scene's transforms.
		const auto pushContext = makePushContext(*program, layerIndex, false);

		this->pushMatricesForRendering(context, pushContext, worldCoordinates);

		if ( renderable->layerCount() > 1 )
		{
			commandBuffer.draw(*geometry, layerIndex, count);
		}
		else
		{
			commandBuffer.draw(*geometry, count);
		}
	}
}
