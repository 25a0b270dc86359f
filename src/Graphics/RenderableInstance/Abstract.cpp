/*
 * Prepares a renderable instance for drawing and answers whether it can be drawn. The
 * getReadyFor...() methods build a cache key for each layer and pass, generate the programs the
 * renderable's cache lacks and store them there, so instances with equal keys share them. The
 * isReady...() and resolve...() methods rebuild the same keys or read small records of earlier
 * answers. A record counts only while the target lives and both its render pass handle and the
 * cache generation are unchanged. The skinning buffers made on the way are handed to the
 * renderer's deferred destructor when the instance dies.
 */
#include "Abstract.hpp"

#include <algorithm>
#include <sstream>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/Renderable/SkeletalDataTrait.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "PrimaryServices.hpp"
#include "Tessaline/Generator/SceneRendering.hpp"
#include "Tessaline/Generator/ShadowCasting.hpp"
#include "Tessaline/Generator/TBNSpaceRendering.hpp"
#include "Tessaline/Program.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorPool.hpp"
#include "Vulkan/DescriptorSet.hpp"
#include "Vulkan/DeferredDestructor.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/RenderPass.hpp"
#include "Vulkan/ShaderStorageBufferObject.hpp"

namespace Ovl::Graphics::RenderableInstance
{
	namespace
	{
		constexpr auto GLSLVersion{"460"};
		constexpr auto GLSLProfile{"core"};

		/** @brief Whether a weak pointer names the same target as a live shared one (ownership, never address). */
		[[nodiscard]]
		bool
		sameTarget (const std::weak_ptr< const RenderTarget::Abstract > & record, const Abstract::TargetPointer & target) noexcept
		{
			// Two pointers have the same owner when neither orders before the other. The weak
			// pointer keeps its control block alive, so a new target allocated at the address of a
			// destroyed one still compares as different. The expired() test comes first so that an
			// empty record cannot match a null target.
			return !record.expired() && !record.owner_before(target) && !target.owner_before(record);
		}

		/** @brief "type (widthxheight)" of a target. */
		[[nodiscard]]
		std::string
		describeTarget (const RenderTarget::Abstract & target)
		{
			std::ostringstream text;
			const char * type = to_cstring(target.renderTargetType());
			// Streaming a null character pointer is undefined behaviour, hence the replacement
			// text.
			text << (type != nullptr ? type : "?") << " (" << target.width() << "x" << target.height() << ")";

			return text.str();
		}

		// The text of a pass type, never null: getReadyForRender() appends it to a std::string,
		// which a null pointer would break.
		[[nodiscard]]
		const char *
		passText (RenderPassType type) noexcept
		{
			const char * text = to_cstring(type);

			return text != nullptr ? text : "?";
		}
	}

	// One counter for all instances. flushSkinningMatrices() writes an instance's matrices at most
	// once per value and takes the value modulo the number of slots: with 3 slots, cursor 7 uses
	// slot 1 and cursor 8 slot 2.
	std::atomic_uint64_t Abstract::s_skinningFrameCursor{0};

	// The skeletal side is read from m_renderable, not from the parameter, which has been moved
	// from by then. Members are initialised in their order of declaration, so m_renderable has to
	// be declared before m_skeletalData.
	Abstract::Abstract (std::shared_ptr< const Renderable::Abstract > renderable, uint32_t flags) noexcept
		: FlagTrait{flags}, m_renderable{std::move(renderable)}, m_skeletalData{skeletalSide(m_renderable.get())}
	{

	}

	// Sets no renderable. While m_renderable is null, getReadyForRender() marks the instance
	// broken and getReadyForShadowCasting() returns false.
	Abstract::Abstract (uint32_t flags) noexcept
		: FlagTrait{flags}
	{

	}

	// Gives up an owned object, leaving the pointer empty; a null pointer is left alone. With a
	// deferred destructor the object is passed on to it, as frames in flight may still use it;
	// without one it is destroyed at once.
	template< typename object_t >
	void
	Abstract::retire (std::unique_ptr< object_t > & object) noexcept
	{
		if ( object == nullptr )
		{
			return;
		}

		// prepareSkinningResources() stores this pointer on its first line, even for an instance
		// without joints. It is borrowed from the renderer, which must therefore outlive the
		// instance.
		if ( m_deferredDestructor != nullptr )
		{
			m_deferredDestructor->retireObject(std::move(object));
		}
		else
		{
			object.reset();
		}
	}

	Abstract::~Abstract ()
	{
		/* The sets go before their pool; the pool is shared by them, so it is retired last. */
		for ( auto & descriptorSet : m_skinningDescriptorSets )
		{
			this->retire(descriptorSet);
		}

		this->retire(m_skinningBuffer);
		/* The structure reads the mirror when it is refitted: it goes first. */
		this->retire(m_rtSkinnedBLAS);
		this->retire(m_rtSkinnedVertexBuffer);
		this->retire(m_rtRefitScratchBuffer);

		if ( m_skinningDescriptorPool != nullptr )
		{
			if ( m_deferredDestructor != nullptr )
			{
				// The conversion to shared_ptr< void > drops the type but keeps the original
				// deleter, so the pool is still destroyed as what it is, once its last owner lets
				// go.
				m_deferredDestructor->retireObject(std::shared_ptr< void >{std::move(m_skinningDescriptorPool)});
			}
			else
			{
				m_skinningDescriptorPool.reset();
			}
		}
	}

	// A cast sideways, from the renderable to a trait its dynamic type may also inherit. It gives
	// null for a null renderable or one without the trait. The result owns nothing: it stays valid
	// because m_renderable holds the object.
	const Renderable::SkeletalDataTrait *
	Abstract::skeletalSide (const Renderable::Abstract * renderable) noexcept
	{
		return dynamic_cast< const Renderable::SkeletalDataTrait * >(renderable);
	}

	// Only raises the flag and writes the trace; the caller still has to return its own failure,
	// as prepareSkinningResources() does.
	void
	Abstract::setBroken (const std::string & message, const std::source_location & location) noexcept
	{
		this->enableFlag(BrokenState);

		TraceError{TracerTag, location} << message;
	}

	// The target's main render pass as a number, for cache keys and readiness records. A target
	// without framebuffer or render pass gives 0, which is then compared like any other handle.
	uint64_t
	Abstract::mainRenderPassHandle (const RenderTarget::Abstract & renderTarget) noexcept
	{
		const auto * framebuffer = renderTarget.framebuffer();

		if ( framebuffer == nullptr || framebuffer->renderPass() == nullptr )
		{
			return 0;
		}

		return reinterpret_cast< uint64_t >(framebuffer->renderPass()->handle());
	}

	// The pass a layer is really drawn in. A layer that needs a grab pass takes the post-process
	// pass when the target has one; the others take the main pass. For such a layer
	// getReadyForRender() also overrides the generator's framebuffer, so that the program is built
	// for the pass its key names.
	uint64_t
	Abstract::layerRenderPassHandle (const RenderTarget::Abstract & renderTarget, uint32_t layerIndex) const noexcept
	{
		const auto * renderable = this->renderable();
		const auto * postProcess = renderTarget.postProcessFramebuffer();

		if ( postProcess != nullptr && postProcess->renderPass() != nullptr && renderable != nullptr && renderable->requiresGrabPass(layerIndex) )
		{
			return reinterpret_cast< uint64_t >(postProcess->renderPass()->handle());
		}

		return mainRenderPassHandle(renderTarget);
	}

	// Gathers what tells one program of the renderable from another. Preparation and lookup both
	// go through here and must pass the same arguments, or a program that was generated is not
	// found. Instance state that changes the generated program has to enter the key too, otherwise
	// two instances would share a program that suits only one of them.
	Renderable::ProgramCacheKey
	Abstract::buildProgramCacheKey (Renderable::ProgramType programType, RenderPassType renderPassType, uint64_t renderPassHandle, uint32_t layerIndex, bool isMDI, bool bindlessTable, bool sceneTransforms) const noexcept
	{
		Renderable::ProgramCacheKey key;
		// Kept for shadow casting alone: for another program type the argument is ignored, so it
		// cannot split one program into two entries.
		key.usesSceneTransforms = sceneTransforms && programType == Renderable::ProgramType::ShadowCasting;
		key.programType = programType;
		key.renderPassType = renderPassType;
		key.renderPassHandle = renderPassHandle;
		key.layerIndex = layerIndex;
		key.isInstancing = this->useModelVertexBufferObject();
		key.isLightingEnabled = this->isFlagEnabled(EnableLighting);
		key.isDepthTestDisabled = this->isFlagEnabled(DisableDepthTest);
		key.isDepthWriteDisabled = this->isFlagEnabled(DisableDepthWrite);
		key.isMDI = isMDI;
		key.hasPreviousModelMatrices = this->isFlagEnabled(KeepPreviousModelMatrices);

		const auto * renderable = this->renderable();

		// Without a renderable, the skinning, material and bindless fields keep their defaults.
		if ( renderable == nullptr )
		{
			return key;
		}

		key.isSkinned = renderable->hasSkeletalData();

		const auto * material = renderable->material(layerIndex);

		if ( material != nullptr )
		{
			key.materialFlags = material->flags();

			if ( const auto layout = material->descriptorSetLayout(); layout != nullptr )
			{
				// The key may be needed before the layout exists on the hardware, so the hash is
				// then computed from the description of the layout. Both ways have to give the
				// same number, or a program cached before the creation would be missed after it.
				key.materialLayoutHash = layout->isCreated() ? layout->hash() : Vulkan::DescriptorSetLayout::computeHash(layout->bindings(), layout->createInfo().flags, layout->bindingFlags());
			}
		}

		if ( programType == Renderable::ProgramType::Rendering && bindlessTable )
		{
			// The table must be available and something must read it: an environment cubemap of
			// the material, or lighting. A lit layer without material therefore still gets true.
			// getReadyForRender() passes this field to the generator, which keeps key and program
			// in agreement.
			key.useBindless = (material != nullptr && material->useEnvironmentCubemap()) || key.isLightingEnabled;
		}

		return key;
	}

	// A short memo in front of the renderable's program cache. It is changed from a const method
	// and without a lock, so calls on one instance must not overlap.
	Abstract::ProgramPointer
	Abstract::resolveProgram (const TargetPointer & renderTarget, const Renderable::ProgramCacheKey & key) const
	{
		const auto * renderable = this->renderable();

		if ( renderable == nullptr || renderTarget == nullptr )
		{
			return nullptr;
		}

		// Read before the cache is searched: if the cache is cleared in between, the new entry
		// carries the old generation and is dropped as stale, instead of passing an old program
		// off as current.
		const auto generation = renderable->programCacheGeneration();

		for ( const auto & entry : m_resolvedPrograms )
		{
			if ( entry.generation == generation && entry.key == key && sameTarget(entry.renderTarget, renderTarget) )
			{
				return entry.program;
			}
		}

		auto program = renderable->findCachedProgram(renderTarget, key);

		// A miss is not memorised, since the program may be cached later and must then be found.
		if ( program == nullptr )
		{
			return nullptr;
		}

		// The entry refers to the target weakly, so the memo does not keep a destroyed target's
		// resources alive.
		ResolvedProgram entry{renderTarget, key, generation, program};

		/* A stale entry (a destroyed target, a cleared cache) gives its place first; a full memo of live entries
		 * replaces them in turn, so that a target whose passes were recreated is still memorised. */
		const auto stale = std::ranges::find_if(m_resolvedPrograms, [generation] (const ResolvedProgram & other) {
			return other.generation != generation || other.renderTarget.expired();
		});

		if ( stale != m_resolvedPrograms.end() )
		{
			*stale = std::move(entry);
		}
		else if ( m_resolvedPrograms.size() < ResolvedProgramCapacity )
		{
			m_resolvedPrograms.push_back(std::move(entry));
		}
		else
		{
			// Reached only with a full memo, so the remainder is a valid index. The counter walks
			// the entries in turn: the first replacement after the memo fills takes the position
			// the counter was left at, the next one the position after it.
			m_resolvedPrograms[m_nextMemoReplacement % ResolvedProgramCapacity] = std::move(entry);
			++m_nextMemoReplacement;
		}

		return program;
	}

	// Keeps at most one record per live target: dead ones are erased first, then the target's own
	// record is updated, or added if there is none.
	void
	Abstract::recordTarget (std::vector< ReadyTarget > & records, const TargetPointer & renderTarget, uint64_t renderPassHandle, uint32_t generation, uint32_t passes)
	{
		std::erase_if(records, [] (const ReadyTarget & record) { return record.renderTarget.expired(); });

		const auto found = std::ranges::find_if(records, [&renderTarget] (const ReadyTarget & record) { return sameTarget(record.renderTarget, renderTarget); });

		if ( found != records.end() )
		{
			/* The programs of the pass types readied before stay cached while the handle and the generation hold. */
			const bool kept = found->renderPassHandle == renderPassHandle && found->generation == generation;

			found->renderPassHandle = renderPassHandle;
			found->generation = generation;
			// Masks add up while the record holds: passes 0b01 readied earlier and 0b10 now give
			// 0b11. After a change of handle or generation the earlier programs no longer count,
			// and only 0b10 remains.
			found->passes = kept ? found->passes | passes : passes;

			return;
		}

		records.push_back({renderTarget, renderPassHandle, generation, passes});
	}

	// Ignores the pass mask. It serves the shadow records, where a single pass type is in use.
	bool
	Abstract::hasRecord (const std::vector< ReadyTarget > & records, const TargetPointer & renderTarget, uint64_t renderPassHandle, uint32_t generation) noexcept
	{
		return std::ranges::any_of(records, [&] (const ReadyTarget & record) {
			return record.renderPassHandle == renderPassHandle && record.generation == generation && sameTarget(record.renderTarget, renderTarget);
		});
	}

	// The renderable must exist: it is dereferenced unchecked, getReadyForRender() having refused
	// a null one beforehand. The material may be null.
	void
	Abstract::traceGenerationFailure (const RenderTarget::Abstract & renderTarget, RenderPassType renderPassType, uint32_t layerIndex) const
	{
		const auto * renderable = this->renderable();
		const auto * material = renderable->material(layerIndex);

		TraceError{TracerTag} << "Unable to generate the shader program !\n"
			"  Renderable  : " << renderable->name() << "\n"
			"  Material\t: " << (material != nullptr ? material->name() : std::string{"null"}) << "\n"
			"  RenderTarget: " << describeTarget(renderTarget) << "\n"
			"  RenderPass  : " << passText(renderPassType) << "\n"
			"  Layer\t   : " << layerIndex;
	}

	// Generates the missing programs of every layer for the requested passes, then records the
	// target as ready. The target must not be null, and the instance must already be owned by a
	// shared_ptr, because the generators receive shared_from_this().
	bool
	Abstract::getReadyForRender (const Tessaline::Generator::SceneData & scene, const TargetPointer & renderTarget, std::span< const RenderPassType > renderPassTypes, Renderer & renderer)
	{
		const auto & renderable = m_renderable;

		if ( renderable == nullptr )
		{
			this->setBroken("The renderable instance has no renderable associated !");

			return false;
		}

		// Not a failure: the renderable is still loading. No record is made, so isReadyToRender()
		// keeps answering false and this method has to be called again later.
		if ( !renderable->isFlagEnabled(Renderable::Abstract::IsReadyForInstantiation) )
		{
			return true;
		}

		// Taken before any program is generated. If the cache is cleared during the work, the
		// record below bears the older generation and does not match, so the target is prepared
		// again.
		const auto generation = renderable->programCacheGeneration();

		if ( !this->prepareSkinningResources(renderer) )
		{
			return false;
		}

		const auto layerCount = renderable->layerCount();
		const auto mainHandle = mainRenderPassHandle(*renderTarget);
		const auto * postProcess = renderTarget->postProcessFramebuffer();
		auto & settings = renderer.primaryServices().settings();
		const bool tableAvailable = renderer.bindlessTextureManager().usable();

		for ( const auto passType : renderPassTypes )
		{
			for ( uint32_t layerIndex = 0; layerIndex < layerCount; ++layerIndex )
			{
				const auto handle = this->layerRenderPassHandle(*renderTarget, layerIndex);
				const auto key = this->buildProgramCacheKey(Renderable::ProgramType::Rendering, passType, handle, layerIndex, false, tableAvailable);

				if ( renderable->findCachedProgram(renderTarget, key) != nullptr )
				{
					continue;
				}

				Tessaline::Generator::SceneRendering generator{std::string{TracerTag} + passText(passType), renderTarget, this->shared_from_this(), layerIndex, scene, passType, settings, key.useBindless};

				if ( postProcess != nullptr && renderable->requiresGrabPass(layerIndex) )
				{
					generator.setFramebufferOverride(postProcess);
				}

				if ( !generator.generateShaderProgram(renderer, GLSLVersion, GLSLProfile) )
				{
					this->traceGenerationFailure(*renderTarget, passType, layerIndex);
					// Programs cached before the failure stay in the cache, but no record is
					// written, so this call does not make the target ready.
					this->enableFlag(BrokenState);

					return false;
				}

				renderable->cacheProgram(renderTarget, key, generator.shaderProgram());
			}
		}

		this->forgetReadiness();
		// Reached only when all layers of all requested passes have a program. The record holds
		// the main handle even if some layers use the post-process pass, because isReadyToRender()
		// compares the main one.
		recordTarget(m_readyTargets, renderTarget, mainHandle, generation, passMask(renderPassTypes));

		if ( this->isFlagEnabled(DisplayTBNSpace) && !m_tbnSpaceRefused.load(std::memory_order_acquire) && renderer.isTBNSpaceRenderingAvailable() )
		{
			// The result is dropped on purpose: a failed display of the tangent space must not
			// stop the instance from being rendered. The refusal flag tested above prevents a new
			// attempt at each call.
			static_cast< void >(this->prepareTBNSpacePrograms(renderTarget, renderer));
		}

		return true;
	}

	bool
	Abstract::isReadyToRender (const TargetPointer & renderTarget) const noexcept
	{
		return renderTarget != nullptr && this->isReadyToRender(renderTarget, mainRenderPassHandle(*renderTarget));
	}

	bool
	Abstract::isReadyToRender (const TargetPointer & renderTarget, uint64_t mainHandle, uint32_t requiredPasses) const noexcept
	{
		return this->isReadyToRender(this->renderable(), renderTarget, mainHandle, requiredPasses);
	}

	// Answers from the memo of the last ready target if it still matches, otherwise from the
	// records. Nothing is generated here. The caller supplies the renderable and the main handle,
	// so they can be fetched once for several questions.
	bool
	Abstract::isReadyToRender (const Renderable::Abstract * renderable, const TargetPointer & renderTarget, uint64_t mainHandle, uint32_t requiredPasses) const noexcept
	{
		if ( renderable == nullptr || renderTarget == nullptr || !renderable->isFlagEnabled(Renderable::Abstract::IsReadyForInstantiation) )
		{
			return false;
		}

		const auto generation = renderable->programCacheGeneration();

		/* Skinning resources, once made, stay: a remembered answer needs no second look at them. */
		if ( m_readyMemoRenderable == renderable && m_readyMemoRenderPassHandle == mainHandle && m_readyMemoGeneration == generation && sameTarget(m_readyMemoTarget, renderTarget) )
		{
			// True when no required pass is left after removing the ready ones. Required 0b011
			// with ready 0b001 leaves 0b010, so the answer is false; a required mask of 0 is met
			// by any matching record.
			return (requiredPasses & ~m_readyMemoPasses) == 0;
		}

		if ( this->isMissingSkinningResources() )
		{
			return false;
		}

		const auto record = std::ranges::find_if(m_readyTargets, [&] (const ReadyTarget & candidate) {
			return candidate.renderPassHandle == mainHandle && candidate.generation == generation && sameTarget(candidate.renderTarget, renderTarget);
		});

		if ( record == m_readyTargets.end() )
		{
			return false;
		}

		// Only a found record is remembered, so a target that is not ready yet is looked up afresh
		// each time. The passes are a copy: getReadyForRender() calls forgetReadiness() before it
		// changes the records.
		m_readyMemoTarget = renderTarget;
		m_readyMemoRenderable = renderable;
		m_readyMemoRenderPassHandle = mainHandle;
		m_readyMemoGeneration = generation;
		m_readyMemoPasses = record->passes;

		return (requiredPasses & ~record->passes) == 0;
	}

	// Whether shadows in this target may also use the program variant that reads the scene's
	// transforms. Preparation and the readiness test both ask this method, so the second never
	// waits for a variant the first did not generate.
	bool
	Abstract::castsShadowRuns (const RenderTarget::Abstract & renderTarget) const noexcept
	{
		return this->renderable() != nullptr && !this->useModelVertexBufferObject() && !renderTarget.isCubemap() && !renderTarget.isCascadedShadowMap();
	}

	// Same scheme as getReadyForRender(), with one fixed pass type and up to two variants per
	// layer. It writes no record; isReadyToCastShadows() makes its own once it has found the
	// programs.
	bool
	Abstract::getReadyForShadowCasting (const TargetPointer & renderTarget, Renderer & renderer, bool sceneTransforms)
	{
		const auto & renderable = m_renderable;

		if ( renderable == nullptr )
		{
			return false;
		}

		if ( !renderable->isFlagEnabled(Renderable::Abstract::IsReadyForInstantiation) )
		{
			return true;
		}

		if ( !this->prepareSkinningResources(renderer) )
		{
			return false;
		}

		const auto handle = mainRenderPassHandle(*renderTarget);
		const bool runs = sceneTransforms && this->castsShadowRuns(*renderTarget);

		for ( uint32_t layerIndex = 0; layerIndex < renderable->layerCount(); ++layerIndex )
		{
			/* The program of one instance, then the variant of the runs. */
			for ( const bool variant : {false, true} )
			{
				if ( variant && !runs )
				{
					continue;
				}

				const auto key = this->buildProgramCacheKey(Renderable::ProgramType::ShadowCasting, RenderPassType::SimplePass, handle, layerIndex, false, false, variant);

				if ( renderable->findCachedProgram(renderTarget, key) != nullptr )
				{
					continue;
				}

				Tessaline::Generator::ShadowCasting generator{"ShadowCasting", renderTarget, this->shared_from_this(), layerIndex, variant};

				if ( !generator.generateShaderProgram(renderer, GLSLVersion, GLSLProfile) )
				{
					// Unlike in getReadyForRender(), a failed generation leaves BrokenState unset:
					// the instance can still be rendered without its shadow.
					return false;
				}

				renderable->cacheProgram(renderTarget, key, generator.shaderProgram());
			}
		}

		return true;
	}

	// Looks for a record first; failing that, checks each layer and variant in the cache and
	// records the target when nothing is missing. Later calls then skip the keys until the handle
	// or the generation changes.
	bool
	Abstract::isReadyToCastShadows (const TargetPointer & renderTarget, bool sceneTransforms) const noexcept
	{
		const auto * renderable = this->renderable();

		if ( renderable == nullptr || renderTarget == nullptr || !renderable->isFlagEnabled(Renderable::Abstract::IsReadyForInstantiation) || this->isMissingSkinningResources() )
		{
			return false;
		}

		const auto handle = mainRenderPassHandle(*renderTarget);
		const auto generation = renderable->programCacheGeneration();
		const bool runs = sceneTransforms && this->castsShadowRuns(*renderTarget);
		// Two lists, because a record made without the run variant proves nothing about that
		// variant.
		auto & records = runs ? m_shadowRunReadyTargets : m_shadowReadyTargets;

		if ( hasRecord(records, renderTarget, handle, generation) )
		{
			return true;
		}

		for ( uint32_t layerIndex = 0; layerIndex < renderable->layerCount(); ++layerIndex )
		{
			for ( const bool variant : {false, true} )
			{
				if ( variant && !runs )
				{
					continue;
				}

				const auto key = this->buildProgramCacheKey(Renderable::ProgramType::ShadowCasting, RenderPassType::SimplePass, handle, layerIndex, false, false, variant);

				if ( renderable->findCachedProgram(renderTarget, key) == nullptr )
				{
					return false;
				}
			}
		}

		recordTarget(records, renderTarget, handle, generation);

		return true;
	}

	// True only when the lack is certain: a missing renderable, one still loading or one without
	// geometry gives false. Only level of detail 0 is examined.
	bool
	Abstract::geometryLacksTangentSpace () const noexcept
	{
		const auto * renderable = this->renderable();

		if ( renderable == nullptr || !renderable->isFlagEnabled(Renderable::Abstract::IsReadyForInstantiation) )
		{
			return false;
		}

		const auto * geometry = renderable->geometry(0);

		return geometry != nullptr && !geometry->isFlagEnabled(Geometry::EnableTangentSpace);
	}

	void
	Abstract::refuseTBNSpace (const std::string & reason, bool asError) noexcept
	{
		// The exchange returns the former value, so only the first refusal goes on to the trace,
		// even if two threads refuse at once.
		if ( m_tbnSpaceRefused.exchange(true, std::memory_order_acq_rel) )
		{
			return;
		}

		const auto * renderable = this->renderable();
		const std::string name = renderable != nullptr ? renderable->name() : std::string{"(none)"};
		const std::string message = "The TBN space display of renderable '" + name + "' is refused: " + reason + ". It is not retried until it is enabled again.";

		if ( asError )
		{
			TraceError{TracerTag} << message;
		}
		else
		{
			TraceWarning{TracerTag} << message;
		}
	}

	// The callers have checked that m_renderable is not null. The geometry is tested before any
	// generation, as a lack of tangents is a warning about the data, while a failed generation is
	// an error.
	bool
	Abstract::prepareTBNSpacePrograms (const TargetPointer & renderTarget, Renderer & renderer)
	{
		const auto & renderable = m_renderable;

		if ( this->geometryLacksTangentSpace() )
		{
			this->refuseTBNSpace("its geometry has no tangent space in its vertex buffer", false);

			return false;
		}

		const auto handle = mainRenderPassHandle(*renderTarget);

		for ( uint32_t layerIndex = 0; layerIndex < renderable->layerCount(); ++layerIndex )
		{
			const auto key = this->buildProgramCacheKey(Renderable::ProgramType::TBNSpace, RenderPassType::SimplePass, handle, layerIndex, false);

			if ( renderable->findCachedProgram(renderTarget, key) != nullptr )
			{
				continue;
			}

			Tessaline::Generator::TBNSpaceRendering generator{"TBNSpaceRendering", renderTarget, this->shared_from_this(), layerIndex};

			if ( !generator.generateShaderProgram(renderer, GLSLVersion, GLSLProfile) )
			{
				this->refuseTBNSpace("the TBN space program generation failed", true);

				return false;
			}

			renderable->cacheProgram(renderTarget, key, generator.shaderProgram());
		}

		return true;
	}

	// Here a renderable that is still loading gives false, where the render, shadow and MDI
	// preparations return true.
	bool
	Abstract::getReadyForTBNSpace (const TargetPointer & renderTarget, Renderer & renderer)
	{
		if ( !renderer.isTBNSpaceRenderingAvailable() || m_renderable == nullptr || !m_renderable->isFlagEnabled(Renderable::Abstract::IsReadyForInstantiation) )
		{
			return false;
		}

		return this->prepareTBNSpacePrograms(renderTarget, renderer);
	}

	// A missing or still loading renderable gives true, as there is nothing to do yet. A failed
	// generation is only a warning and does not mark the instance broken.
	bool
	Abstract::getReadyForMDI (const Tessaline::Generator::SceneData & scene, const TargetPointer & renderTarget, Renderer & renderer)
	{
		const auto & renderable = m_renderable;

		if ( renderable == nullptr || !renderable->isFlagEnabled(Renderable::Abstract::IsReadyForInstantiation) )
		{
			return true;
		}

		const auto handle = mainRenderPassHandle(*renderTarget);
		auto & settings = renderer.primaryServices().settings();

		for ( uint32_t layerIndex = 0; layerIndex < renderable->layerCount(); ++layerIndex )
		{
			// The MDI mark in the key keeps these programs apart from the ordinary ones of the
			// same layer, pass and target, which live in the same cache.
			const auto key = this->buildProgramCacheKey(Renderable::ProgramType::Rendering, RenderPassType::SimplePass, handle, layerIndex, true);

			if ( renderable->findCachedProgram(renderTarget, key) != nullptr )
			{
				continue;
			}

			Tessaline::Generator::SceneRendering generator{"RenderableInstanceMDISimplePass", renderTarget, this->shared_from_this(), layerIndex, scene, RenderPassType::SimplePass, settings, false};
			generator.enableFlag(Tessaline::Generator::UseMDI);

			if ( !generator.generateShaderProgram(renderer, GLSLVersion, GLSLProfile) )
			{
				TraceWarning{TracerTag} << "Unable to generate MDI shader program for renderable '" << renderable->name() << "' layer " << layerIndex;

				return false;
			}

			renderable->cacheProgram(renderTarget, key, generator.shaderProgram());
		}

		return true;
	}

	Abstract::ProgramPointer
	Abstract::resolveMDIProgram (const TargetPointer & renderTarget, uint32_t layerIndex) const
	{
		if ( renderTarget == nullptr )
		{
			return nullptr;
		}

		// The arguments repeat those of getReadyForMDI(); changing one side alone would make this
		// lookup return null.
		return this->resolveProgram(renderTarget, this->buildProgramCacheKey(Renderable::ProgramType::Rendering, RenderPassType::SimplePass, mainRenderPassHandle(*renderTarget), layerIndex, true));
	}

	void
	Abstract::traceMissingDescriptorSet (const char * setLabel, const RenderTarget::Abstract & renderTarget) const noexcept
	{
		// One trace for the whole life of the flag, whichever set or target comes next: a draw
		// skipped in each frame would otherwise flood the log.
		if ( m_missingSetTraced )
		{
			return;
		}

		m_missingSetTraced = true;

		const auto * renderable = this->renderable();

		TraceError{TracerTag} << "Descriptor set contract violation: the sealed pipeline layout declares the '" << setLabel << "' set, but the renderable instance cannot provide it. The draw call is skipped.\n"
			"  Renderable  : " << (renderable != nullptr ? renderable->name() : std::string{"null"}) << "\n"
			"  RenderTarget: " << describeTarget(renderTarget) << "\n"
			"  NOTE        : the generation-time condition (Tessaline::Generator) and the binding-time condition of that set have diverged. Fix the pair, never the binding alone.";
	}

	// The frame of an animated material at the instance's own time, as a float. Without renderable
	// or material, or with a single frame, it is 0 and the time is not asked for.
	float
	Abstract::materialFrame (uint32_t layerIndex) const noexcept
	{
		const auto * renderable = this->renderable();
		const auto * material = renderable != nullptr ? renderable->material(layerIndex) : nullptr;

		if ( material == nullptr || material->frameCount() <= 1 )
		{
			return 0.0F;
		}

		return static_cast< float >(material->frameIndexAt(this->animationTime()));
	}
}
