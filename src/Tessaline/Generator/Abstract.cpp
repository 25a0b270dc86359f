/*
 * Builds or reuses the shader program and graphics pipeline of one renderable layer on one render
 * target, with derived generators supplying the stages, set layouts and pipeline details.
 * generateShaderProgram() settles mesh-shading support, tries the renderer's cache, and on a miss
 * makes the stages, vertex format, pipeline layout and pipeline in that order, each step reading
 * what earlier ones left in m_shaderProgram. The remaining methods help the stages declare shared
 * blocks and fallback shaders. Set indexes must be prepared before any stage is declared, because
 * the block declarations read them.
 */
#include "Abstract.hpp"

#include <algorithm>
#include <atomic>
#include <bit>

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Graphics/VertexBufferFormatManager.hpp"
#include "Tessaline/AbstractShader.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/GeometryShader.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/ShaderManager.hpp"
#include "Tessaline/VertexShader.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/PhysicalDevice.hpp"
#include "Vulkan/PipelineLayout.hpp"
#include "Vulkan/RenderPass.hpp"
#include "SurfaceDeclarations.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	namespace
	{
		/* The opening of a fragment stage after a stage of any kind (FragmentShader connects from each kind apart). */
		template< typename previous_t >
		FragmentShader *
		openFragmentStageAfter (Program & program, const std::string & stageName, const previous_t * previousStage, const char * tracerTag)
		{
			// The program's fragment stage is created before the previous stage is checked, so a
			// null result can leave the program with an opened fragment shader. The null cases
			// return silently; a refused connection is traced.
			auto * fragmentShader = program.initFragmentShader(stageName);

			if ( fragmentShader == nullptr || previousStage == nullptr )
			{
				return nullptr;
			}

			fragmentShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

			if ( !fragmentShader->connectFromPreviousShader(*previousStage) )
			{
				TraceError{tracerTag} << "Unable to connect the fragment shader '" << fragmentShader->name() << "' to the stage '" << previousStage->name() << "' !";

				return nullptr;
			}

			return fragmentShader;
		}
	}

	namespace
	{
		/* The two notices of a mesh-shading surface drawn without mesh shaders, each traced once per process. */
		std::atomic_flag s_multiviewNoticeTraced;
		std::atomic_flag s_noMeshShaderNoticeTraced;

		// Gives the offset at which a vec4 may start after value bytes: 68 becomes 80, and 80
		// stays 80.
		constexpr uint32_t
		roundUpTo16 (uint32_t value) noexcept
		{
			return (value + 15U) & ~15U;
		}
	}

	// Translates the instance's and renderable's flags into generator flags once, at construction;
	// later changes to the instance do not reach this generator. Without an instance none of these
	// flags is set here, and generateShaderProgram() takes the vertex format from m_topology and
	// m_vertexFlags.
	Abstract::Abstract (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > renderableInstance, uint32_t layerIndex)
		: NameableTrait{std::move(name)}, m_renderTarget{std::move(renderTarget)}, m_renderableInstance{std::move(renderableInstance)}, m_layerIndex{layerIndex}
	{
		if ( m_renderableInstance == nullptr )
		{
			return;
		}

		using Instance = Graphics::RenderableInstance::Abstract;
		using Renderable = Graphics::Renderable::Abstract;

		if ( m_renderableInstance->useModelVertexBufferObject() )
		{
			this->enableFlag(UseInstancing);

			// Previous matrices are considered only for instances fed from a model vertex buffer,
			// so UsePreviousInstanceMatrices is set here only together with UseInstancing.
			if ( m_renderableInstance->isFlagEnabled(Instance::KeepPreviousModelMatrices) )
			{
				this->enableFlag(UsePreviousInstanceMatrices);
			}
		}

		if ( m_renderableInstance->isFlagEnabled(Instance::UseInfinityView) )
		{
			this->enableFlag(UseInfinityView);
		}

		if ( m_renderableInstance->isFlagEnabled(Instance::EnableLighting) )
		{
			this->enableFlag(IsLightingEnabled);
		}

		if ( const auto * renderable = m_renderableInstance->renderable(); renderable != nullptr )
		{
			if ( renderable->isFlagEnabled(Renderable::IsSprite) )
			{
				// Upright billboarding refines billboarding: the upright flag of a renderable that
				// is not a sprite has no effect here.
				this->enableFlag(UseBillboarding);

				if ( renderable->isFlagEnabled(Renderable::IsUprightSprite) )
				{
					this->enableFlag(UseUprightBillboarding);
				}
			}

			if ( renderable->hasSkeletalData() )
			{
				this->enableFlag(UseSkinning);
			}
		}
	}

	Abstract::~Abstract () = default;

	// A layout that is not created yet is hashed from its bindings, creation flags and binding
	// flags, so cachedProgramMatchesMaterial() can compare layouts in either state.
	uint64_t
	Abstract::descriptorSetLayoutHash (const Vulkan::DescriptorSetLayout & layout) noexcept
	{
		return layout.isCreated() ? layout.hash() : Vulkan::DescriptorSetLayout::computeHash(layout.bindings(), layout.createInfo().flags, layout.bindingFlags());
	}

	// Switches from the generator's own indexes to the program's as soon as m_shaderProgram is
	// set. A reference obtained before that point no longer names the indexes in use afterwards.
	SetIndexes &
	Abstract::setIndexes () noexcept
	{
		return m_shaderProgram != nullptr ? m_shaderProgram->setIndexes() : m_setIndexes;
	}

	const SetIndexes &
	Abstract::setIndexes () const noexcept
	{
		return m_shaderProgram != nullptr ? m_shaderProgram->setIndexes() : m_setIndexes;
	}

	bool
	Abstract::generateStageSourceCode (AbstractShader & stage, const char * tracerTag)
	{
		if ( !stage.generateSourceCode(*this) )
		{
			TraceError{tracerTag} << "Unable to generate the source code of the shader '" << stage.name() << "' !";

			return false;
		}

		if ( this->isFlagEnabled(ShowSourceCode) )
		{
			stage.traceSuccessfulGeneration();
		}

		return true;
	}

	uint64_t
	Abstract::renderPassKeyField () const noexcept
	{
		// An override framebuffer takes precedence over the render target's, as it does when the
		// pipeline is finalised.
		const auto * framebuffer = m_framebufferOverride != nullptr ? m_framebufferOverride : (m_renderTarget != nullptr ? m_renderTarget->framebuffer() : nullptr);

		if ( framebuffer == nullptr || framebuffer->renderPass() == nullptr )
		{
			return 0;
		}

		// The handle itself is the value: two render passes with equal descriptions but different
		// handles give different fields. 0 stands for no render pass.
		return reinterpret_cast< uint64_t >(framebuffer->renderPass()->handle());
	}

	// Null when the instance, its renderable or the geometry is absent. The callers here treat
	// null as a surface without special geometry flags, not as an error.
	const Graphics::Geometry::Interface *
	Abstract::levelZeroGeometry () const noexcept
	{
		if ( m_renderableInstance == nullptr )
		{
			return nullptr;
		}

		const auto * renderable = m_renderableInstance->renderable();

		return renderable != nullptr ? renderable->geometry(0) : nullptr;
	}

	const Graphics::Material::Interface *
	Abstract::layerMaterial () const noexcept
	{
		if ( m_renderableInstance == nullptr )
		{
			return nullptr;
		}

		const auto * renderable = m_renderableInstance->renderable();

		return renderable != nullptr ? renderable->material(m_layerIndex) : nullptr;
	}

	void
	Abstract::checkMeshShadingAvailability (const Graphics::Renderer & renderer)
	{
		const auto & device = renderer.device();
		const auto * geometry = this->levelZeroGeometry();
		const bool meshSurface = geometry != nullptr && geometry->isFlagEnabled(Graphics::Geometry::EnableMeshShadingSurface);

		// The device gives the first answer; the view count below can only turn a yes into a no.
		m_meshShadingAvailable = device != nullptr && device->meshShadersUsable();

		if ( !m_meshShadingAvailable )
		{
			// meshSurface is tested first, so drawing ordinary geometry does not use up the
			// once-per-process notice.
			if ( meshSurface && !s_noMeshShaderNoticeTraced.test_and_set() )
			{
				TraceInfo{TracerTag} << "A mesh-shading surface falls back to its flat grid (and its material's parallax): this device has no VK_EXT_mesh_shader.";
			}

			return;
		}

		const auto * framebuffer = m_renderTarget != nullptr ? m_renderTarget->framebuffer() : nullptr;

		// Without a framebuffer there is no view count to test, and the device's answer stands.
		if ( framebuffer == nullptr )
		{
			return;
		}

		const auto & renderPass = framebuffer->renderPass();
		// Each set bit of the view mask is one view: a mask of 0b111111 gives 6. A pass without
		// multiview counts as 1.
		const uint32_t viewCount = renderPass != nullptr && renderPass->isMultiviewEnabled() ? static_cast< uint32_t >(std::popcount(renderPass->viewMask())) : 1U;
		const uint32_t limit = device->physicalDevice() != nullptr ? device->physicalDevice()->meshShaderProperties().maxMeshMultiviewViewCount : 0U;

		// The test for at least two views keeps a single-view target usable even when the limit
		// reads 0. Six views against a limit of 4 turn mesh shading off.
		if ( viewCount >= 2 && viewCount > limit )
		{
			m_meshShadingAvailable = false;

			if ( meshSurface && !s_multiviewNoticeTraced.test_and_set() )
			{
				TraceInfo{TracerTag} << "A mesh-shading surface renders a " << viewCount << "-view target through its flat grid: this device allows " << limit << " views to a mesh pipeline.";
			}
		}
	}

	// Second check on a cache hit: equal keys could still belong to materials whose descriptor set
	// layouts differ, and binding such a material to the cached pipeline layout would not match.
	// Where there is nothing to compare, the hit is accepted.
	bool
	Abstract::cachedProgramMatchesMaterial (const Program & cachedProgram) const
	{
		const auto * material = this->layerMaterial();

		if ( material == nullptr )
		{
			return true;
		}

		const auto materialLayout = material->descriptorSetLayout();
		const auto & pipelineLayout = cachedProgram.pipelineLayout();
		// The index comes from the cached program, since on this path the current generator has
		// not prepared any sets of its own.
		const auto set = cachedProgram.setIndexes().set(SetType::PerModelLayer);

		// The size test must come before the indexing below: an index may be set while the
		// pipeline layout holds fewer sets.
		if ( materialLayout == nullptr || pipelineLayout == nullptr || set == SetIndexes::Unset || set >= pipelineLayout->setLayouts().size() )
		{
			return true;
		}

		const auto & cachedLayout = pipelineLayout->setLayouts()[set];

		if ( cachedLayout == nullptr )
		{
			return true;
		}

		return descriptorSetLayoutHash(*cachedLayout) == descriptorSetLayoutHash(*materialLayout);
	}

	bool
	Abstract::generateShaderProgram (Graphics::Renderer & renderer, const std::string & GLSLVersion, const std::string & GLSLProfile)
	{
		// Comes first so that m_meshShadingAvailable is settled before the key is computed and
		// before the derived generator writes its stages.
		this->checkMeshShadingAvailability(renderer);

		const auto key = this->computeProgramCacheKey();

		if ( auto cached = renderer.findCachedProgram(key); cached != nullptr )
		{
			if ( this->cachedProgramMatchesMaterial(*cached) )
			{
				// On a hit the program is shared with its other users, and no stage, layout or
				// pipeline is built.
				m_shaderProgram = std::move(cached);
				renderer.countProgramCacheHit();

				return true;
			}

			TraceWarning{TracerTag} << "Program cache key collision detected! Forcing regeneration.";
		}

		// Must precede the stages: generateStageSourceCode() reads this flag after each one.
		if ( renderer.shaderManager().showSourceCode() )
		{
			this->enableFlag(ShowSourceCode);
		}

		// From here on setIndexes() answers with this program's indexes. A failure further down
		// leaves the unfinished program in m_shaderProgram, so the return value tells whether it
		// can be used.
		m_shaderProgram = std::make_shared< Program >(this->name(), GLSLVersion, GLSLProfile);

		// Runs before the stages because their declarations write the set numbers into their
		// blocks.
		this->prepareUniformSets(m_shaderProgram->setIndexes());

		if ( !this->onGenerateShadersCode(*m_shaderProgram) )
		{
			return false;
		}

		// A mesh shader produces its own vertices, so only programs without one get a vertex
		// buffer format.
		if ( m_shaderProgram->meshShader() == nullptr )
		{
			const auto * geometry = this->levelZeroGeometry();
			const bool formatCreated = m_renderableInstance != nullptr ?
				m_shaderProgram->createVertexBufferFormat(renderer.vertexBufferFormatManager(), geometry) :
				m_shaderProgram->createVertexBufferFormat(renderer.vertexBufferFormatManager(), m_topology, m_vertexFlags);

			if ( !formatCreated )
			{
				TraceError{TracerTag} << "Unable to create the vertex buffer format !";

				return false;
			}
		}

		if ( !m_shaderProgram->isComplete() )
		{
			TraceError{TracerTag} << "The shader program is not complete !";

			return false;
		}

		// The order matters: finalising the pipeline is handed the program, which by then must
		// hold its pipeline layout. A failed layout skips the pipeline.
		if ( !this->createDataLayout(renderer) || !this->createGraphicsPipeline(renderer) )
		{
			return false;
		}

		/* The cache keeps an entry already stored under the key: after a collision this program serves this generator only. */
		renderer.cacheProgram(key, m_shaderProgram);

		return true;
	}

	// Vulkan numbers descriptor sets by their position in this list, so layouts must be appended
	// in the order of their set indexes: the view's first when it is used, then those of
	// onCreateDataLayouts(). Without a view set the derived generator's first layout becomes set
	// 0.
	bool
	Abstract::createDataLayout (Graphics::Renderer & renderer)
	{
		const auto & sets = m_shaderProgram->setIndexes();

		SetLayouts setLayouts;
		PushConstantRanges pushConstantRanges;

		if ( sets.set(SetType::PerView) != SetIndexes::Unset )
		{
			auto viewLayout = Graphics::RenderTarget::Abstract::getDescriptorSetLayout(renderer.layoutManager());

			if ( viewLayout == nullptr )
			{
				TraceError{TracerTag} << "Unable to get the view descriptor set layout !";

				return false;
			}

			setLayouts.emplace_back(std::move(viewLayout));
		}

		if ( !this->onCreateDataLayouts(renderer, sets, setLayouts, pushConstantRanges) )
		{
			TraceError{TracerTag} << "Unable to create the data layouts at child shader generator level !";

			return false;
		}

		auto pipelineLayout = renderer.layoutManager().getPipelineLayout(setLayouts, pushConstantRanges, 0);

		if ( pipelineLayout == nullptr )
		{
			TraceError{TracerTag} << "Unable to get the pipeline layout !";

			return false;
		}

		m_shaderProgram->setPipelineLayout(std::move(pipelineLayout));

		return true;
	}

	bool
	Abstract::createGraphicsPipeline (Graphics::Renderer & renderer)
	{
		auto pipeline = std::make_shared< Vulkan::GraphicsPipeline >(renderer.device(), this->name());

		/* Shader stages. */
		{
			const auto modules = renderer.shaderManager().getShaderModules(renderer.device(), m_shaderProgram, this->generatorClassId());
			Vulkan::GraphicsPipeline::ShaderModules pipelineModules;

			for ( const auto & module : modules )
			{
				pipelineModules.emplace_back(module);
			}

			// An empty list counts as failure, so a program whose modules could not be obtained
			// stops here instead of giving a pipeline without stages.
			if ( pipelineModules.empty() || !pipeline->configureShaderStages(pipelineModules) )
			{
				TraceError{TracerTag} << "Unable to configure the graphics pipeline with shader stages !";

				return false;
			}
		}

		/* Vertex input and assembly (a mesh pipeline has neither). */
		if ( m_shaderProgram->meshShader() == nullptr )
		{
			const auto & format = m_shaderProgram->vertexBufferFormat();
			const auto * geometry = this->levelZeroGeometry();
			// Geometry without a vertex buffer object gets an empty vertex input state: no
			// attributes are fed to the pipeline. Its format is still needed for the input
			// assembly below.
			const bool pulledVertices = geometry != nullptr && geometry->vertexBufferObject() == nullptr;

			// The null test on the format also covers its use in configureInputAssemblyState(),
			// which is reached only when this step succeeds.
			if ( format == nullptr || !(pulledVertices ? pipeline->configureEmptyVertexInputState(0) : pipeline->configureVertexInputState(*format, 0)) )
			{
				TraceError{TracerTag} << "Unable to configure the graphics pipeline vertex input state !";

				return false;
			}

			if ( !pipeline->configureInputAssemblyState(*format, 0) )
			{
				TraceError{TracerTag} << "Unable to configure the graphics pipeline input assembly state !";

				return false;
			}
		}

		/* The patches the tessellator takes have the control stage's patch size. */
		if ( m_shaderProgram->useTesselation() && !pipeline->configureTessellationState(m_shaderProgram->tesselationControlShader()->patchSize(), 0) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline tesselation state !";

			return false;
		}

		// The render target is needed even with an override framebuffer, since the viewport takes
		// its size. This null test also covers the dereferences of m_renderTarget further down.
		if ( m_renderTarget == nullptr || !pipeline->configureViewportState(m_renderTarget->width(), m_renderTarget->height(), 0) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline viewport state !";

			return false;
		}

		if ( m_framebufferOverride != nullptr )
		{
			// An override framebuffer is drawn with one sample, whatever the sample count of the
			// render target.
			if ( !pipeline->configureMultisampleState(1, 0) )
			{
				TraceError{TracerTag} << "Unable to configure the graphics pipeline multisample state (override) !";

				return false;
			}
		}
		else if ( !pipeline->configureMultisampleState(*m_renderTarget, 0) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline multisample state !";

			return false;
		}

		// The derived generator comes after the states set above and before finalising, so it can
		// still complete or change them.
		if ( !this->onGraphicsPipelineConfiguration(*m_shaderProgram, *pipeline) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline at child shader generator level !";

			return false;
		}

		if ( m_framebufferOverride != nullptr )
		{
			if ( !renderer.finalizeGraphicsPipeline(*m_framebufferOverride, m_shaderProgram, pipeline) )
			{
				TraceError{TracerTag} << "Unable to finalize the graphics pipeline of the program '" << m_shaderProgram->name() << "' (override) !";

				return false;
			}
		}
		else if ( !renderer.finalizeGraphicsPipeline(*m_renderTarget, m_shaderProgram, pipeline) )
		{
			TraceError{TracerTag} << "Unable to finalize the graphics pipeline of the program '" << m_shaderProgram->name() << "' !";

			return false;
		}

		// Attached only after finalising has succeeded, so a program never carries a pipeline that
		// failed in this method.
		m_shaderProgram->setGraphicsPipeline(std::move(pipeline));

		return true;
	}

	bool
	Abstract::declareViewUniformBlock (AbstractShader & stage, uint32_t binding) const
	{
		const auto set = this->setIndexes().set(SetType::PerView);

		// Several callers may ask for the same view block in one stage: a repeat with equal set
		// and binding succeeds without declaring it twice.
		for ( const auto & block : stage.uniformBlocks() )
		{
			if ( block.instanceName() == "ubView" && block.set() == set && block.binding() == binding )
			{
				return true;
			}
		}

		const bool cubemap = m_renderTarget != nullptr && m_renderTarget->isCubemap();
		const bool cascaded = m_renderTarget != nullptr && m_renderTarget->isCascadedShadowMap();

		// The three variants share the instance name ubView, so shader code reads the common
		// members under the same names whatever the target.
		UniformBlock block{set, binding, MemoryLayout::Std140, cubemap ? "CubemapView" : (cascaded ? "CSMView" : "View"), "ubView"};

		if ( cubemap )
		{
			Structure face{"CubemapFace", "instance"};
			face.addMember(VariableType::Mat4, "viewMatrix");

			// One view matrix per cube face; the single projection matrix that follows serves all
			// six.
			block.addArrayMember(face, "instance", 6);
		}

		if ( cascaded )
		{
			block.addArrayMember(VariableType::Mat4, "cascadeViewProjectionMatrices", 4);
			block.addMember(VariableType::Vec4, "cascadeSplitDistances");
			block.addMember(VariableType::Vec4, "cascadeProperties");
		}
		else
		{
			block.addMember(VariableType::Mat4, "projectionMatrix");
		}

		// The common tail starts at a different byte in each variant. With std140 and the members
		// in this order, positionWorldSpace lies at 64 for a plain view, 448 for a cubemap (6 × 64
		// + 64) and 288 for cascades (4 × 64 + 2 × 16). Adding or moving a member shifts
		// everything after it, and the buffer's writer must follow.
		block.addMember(VariableType::Vec4, "positionWorldSpace");
		block.addMember(VariableType::Vec4, "velocity");
		block.addMember(VariableType::Vec4, "viewProperties");
		block.addMember(VariableType::Vec4, "ambientLightColor");
		block.addMember(VariableType::Float, "ambientLightIntensity");
		block.addMember(VariableType::Float, "environmentLuminance");
		block.addMember(VariableType::Float, "iblDiffuseWeight");
		block.addMember(VariableType::Float, "preExposure");
		block.addMember(VariableType::UInt, "iblSlotBase");

		return stage.declare(block);
	}

	// The layout is chosen from the features of the program's per-vertex stage, not from the stage
	// passed in, so a later stage that declares the block gets the same members at the same
	// offsets. The per-vertex stage must therefore exist, with its features set, before any stage
	// calls this.
	bool
	Abstract::declareMatrixPushConstantBlock (AbstractShader & stage) const
	{
		const AbstractVertexStage * perVertexStage = m_shaderProgram != nullptr ? m_shaderProgram->perVertexStage() : nullptr;
		// Without a per-vertex stage every feature reads as off.
		const auto feature = [perVertexStage] (VertexFeature wanted) {
			return perVertexStage != nullptr && perVertexStage->isFeatureEnabled(wanted);
		};

		PushConstantBlock block{"Matrices", "pcMatrices"};

		// This case returns at once: its block carries no layer index, no heightfield or mesh
		// vectors and no pushed model matrix.
		if ( feature(VertexFeature::MDI) )
		{
			block.addMember(VariableType::UInt, "perDrawAddrLo");
			block.addMember(VariableType::UInt, "perDrawAddrHi");
			block.addMember(VariableType::Mat4, "viewProjectionMatrix");
			block.addMember(VariableType::Float, "frameIndex");

			return stage.declare(block);
		}

		const bool instancing = feature(VertexFeature::Instancing);
		const bool advanced = feature(VertexFeature::AdvancedMatrices);
		const bool transforms = feature(VertexFeature::InstanceTransforms);
		const bool cubemapOrCascaded = m_renderTarget != nullptr && (m_renderTarget->isCubemap() || m_renderTarget->isCascadedShadowMap());

		// The branches are tried in order and the first match wins, so instancing outranks cubemap
		// and cascade targets. No instanced case pushes a model matrix; billboards and advanced
		// matrices need the view matrix alone instead of its product with the projection.
		if ( instancing && (advanced || feature(VertexFeature::BillBoarding)) )
		{
			block.addMember(VariableType::Mat4, "viewMatrix");
			block.addMember(VariableType::Vec2, "projectionJitter");
		}
		else if ( instancing )
		{
			block.addMember(VariableType::Mat4, "viewProjectionMatrix");
			block.addMember(VariableType::Vec2, "projectionJitter");
		}
		else if ( cubemapOrCascaded )
		{
			// The view matrices of these targets are in the view uniform block, one per face or
			// cascade, so only the model matrix is pushed.
			block.addMember(VariableType::Mat4, "modelMatrix");
		}
		else if ( advanced && transforms )
		{
			block.addMember(VariableType::Mat4, "viewMatrix");
			block.addMember(VariableType::Vec2, "projectionJitter");
		}
		else if ( advanced )
		{
			/* The model matrix goes as its three affine rows: with a whole matrix the block takes 132 bytes, past the
			 * 128 that every device guarantees. */
			block.addMember(VariableType::Mat4, "viewMatrix");
			// Three vec4 take 48 bytes, so with the view matrix and frameIndex the block holds 64
			// + 48 + 4 = 116 bytes. declarePushedModelMatrix() gives the shader the whole matrix
			// back.
			block.addMember(VariableType::Mat3x4, "modelRows");
		}
		else if ( transforms )
		{
			block.addMember(VariableType::Mat4, "viewProjectionMatrix");
			block.addMember(VariableType::Vec2, "projectionJitter");
		}
		else
		{
			block.addMember(VariableType::Mat4, "modelViewProjectionMatrix");
		}

		block.addMember(VariableType::Float, "frameIndex");

		/* A target drawn one pass per layer takes the layer from the constants, at the offset the program records. */
		if ( m_renderTarget != nullptr && m_renderTarget->isCascadedShadowMap() && m_shaderProgram != nullptr )
		{
			// The size is read before the member is added, because it is then the offset of that
			// member. After a model matrix and frameIndex this is 64 + 4 = 68; read afterwards it
			// would point past the index.
			m_shaderProgram->setCascadeIndexPushConstantOffset(block.bytes());
			block.addMember(VariableType::UInt, "cascadeIndex");
		}
		else if ( feature(VertexFeature::CubemapFacePerPass) )
		{
			// Shares the cascade's offset slot, as a block holds one layer index at most. The
			// program cannot be null here: the feature is on only when a per-vertex stage was
			// found through it.
			m_shaderProgram->setCascadeIndexPushConstantOffset(block.bytes());
			block.addMember(VariableType::UInt, "faceIndex");
		}

		// Past this return both the per-vertex stage and m_shaderProgram are known to exist, which
		// the code below relies on.
		if ( perVertexStage == nullptr )
		{
			return stage.declare(block) && declarePushedModelMatrix(stage, block);
		}

		if ( feature(VertexFeature::HeightfieldSurface) || feature(VertexFeature::MeshShadedHeightfield) )
		{
			// The members are vec4, which start on multiples of 16, so the recorded offset is
			// rounded the same way. If the two disagreed, the values would be written beside the
			// members the shader reads.
			m_shaderProgram->setHeightfieldPushConstantOffset(roundUpTo16(block.bytes()));
			block.addMember(VariableType::Vec4, "heightfieldNode");
			block.addMember(VariableType::Vec4, "heightfieldCamera");

			// After 68 bytes the two vectors lie at 80 and 96 and end at 112, which fits. After
			// 116 bytes they would lie at 128 and 144 and end at 160, so generation stops with an
			// error.
			if ( block.bytes() > MaxGuaranteedPushConstantBytes )
			{
				TraceError{TracerTag} << "The heightfield push constants end at byte " << block.bytes() << ", past the 128 B Vulkan minimum guarantee !";

				return false;
			}
		}

		if ( m_shaderProgram->meshShader() != nullptr )
		{
			// Taken before the two vectors are added and rounded like the heightfield offset, so
			// it points at meshSurfaceGrid.
			m_shaderProgram->setMeshSurfacePushConstantOffset(roundUpTo16(block.bytes()));
			block.addMember(VariableType::Vec4, "meshSurfaceGrid");
			block.addMember(VariableType::Vec4, "meshSurfaceView");

			if ( block.bytes() > MaxGuaranteedPushConstantBytes )
			{
				TraceError{TracerTag} << "The mesh-shading surface push constants end at byte " << block.bytes() << ", past the 128 B Vulkan minimum guarantee !";

				return false;
			}
		}

		return stage.declare(block) && declarePushedModelMatrix(stage, block);
	}

	// Declares ovPushedModelMatrix(), which hides from shader code whether the constants hold a
	// full matrix or three rows. The form is recognised by member name, so renaming modelRows or
	// modelMatrix in the block must be followed here.
	bool
	Abstract::declarePushedModelMatrix (AbstractShader & stage, const PushConstantBlock & block)
	{
		const auto has = [&block] (std::string_view name) {
			// The null test comes first because comparing a string view with a null pointer is
			// undefined.
			return std::ranges::any_of(block.members(), [name] (const auto & member) { return member.name() != nullptr && name == member.name(); });
		};
		const char * body = nullptr;

		if ( has("modelRows") )
		{
			// GLSL's mat4 constructor takes columns, so the rows go in as columns and transpose()
			// turns them back. A move of 5 along x is pushed as the row (1, 0, 0, 5) and ends as
			// the last column (5, 0, 0, 1).
			body = "\treturn transpose(mat4(pcMatrices.modelRows[0], pcMatrices.modelRows[1], pcMatrices.modelRows[2], vec4(0.0, 0.0, 0.0, 1.0)));\n";
		}
		else if ( has("modelMatrix") )
		{
			body = "\treturn pcMatrices.modelMatrix;\n";
		}
		else
		{
			// A block without a model matrix is not an error, but the stage then has no
			// ovPushedModelMatrix() to call.
			return true;
		}

		Function function{"ovPushedModelMatrix", "mat4"};
		function.addInstruction(body);

		return stage.declare(function);
	}

	// Packs the ranges end to end without padding, each starting where the previous block's bytes
	// end, and gives all of them the same stage flags. Existing entries in ranges are kept, and an
	// empty block list adds nothing.
	void
	Abstract::generatePushConstantRanges (const PushConstantBlocks & blocks, PushConstantRanges & ranges, VkShaderStageFlags stageFlags)
	{
		uint32_t offset = 0;

		for ( const auto & block : blocks )
		{
			const auto size = block.bytes();

			ranges.emplace_back(VkPushConstantRange{stageFlags, offset, size});
			offset += size;
		}
	}

	// Uses bindings 1 and 2 of the set whose binding 0 holds the instance transforms, so the three
	// numbers must stay distinct. The brackets in the member names make run-time sized arrays,
	// each the last member of its block as GLSL requires.
	bool
	Abstract::declarePathBlocks (AbstractShader & stage) const
	{
		const auto set = this->setIndexes().set(SetType::PerSceneTransforms);

		ShaderStorageBlock directory{set, 1, MemoryLayout::Std430, "PathDirectory", "ubPathDirectory", BufferAccess::ReadOnly};
		directory.addMember(VariableType::UVec4, "pathSpans[]");

		if ( !stage.declare(directory) )
		{
			return false;
		}

		ShaderStorageBlock points{set, 2, MemoryLayout::Std430, "PathPoints", "ubPathPoints", BufferAccess::ReadOnly};
		points.addMember(VariableType::Vec4, "pathPoints[]");

		return stage.declare(points);
	}

	bool
	Abstract::declareInstanceTransformsBlock (AbstractShader & stage) const
	{
		// The unsized matrix array must stay last. In std430 it starts at byte 160: two matrices
		// of 64 bytes, then two vectors of 16.
		ShaderStorageBlock block{this->setIndexes().set(SetType::PerSceneTransforms), 0, MemoryLayout::Std430, "InstanceTransforms", "ubInstanceTransforms", BufferAccess::ReadOnly};
		block.addMember(VariableType::Mat4, "previousViewProjection");
		block.addMember(VariableType::Mat4, "previousViewProjectionInfinity");
		block.addMember(VariableType::Vec4, "windDirectionStrength");
		block.addMember(VariableType::Vec4, "windTimes");
		block.addMember(VariableType::Mat4, "instanceMatrices[]");

		return stage.declare(block);
	}

	bool
	Abstract::declareMaterialUniformBlock (const Graphics::Material::Interface & material, AbstractShader & stage, uint32_t binding) const
	{
		// Uses the PerModelLayer set, the same one whose layout cachedProgramMatchesMaterial()
		// compares with the material's.
		return stage.declare(material.getUniformBlock(this->setIndexes().set(SetType::PerModelLayer), binding));
	}

	std::shared_ptr< Vulkan::DescriptorSetLayout >
	Abstract::perModelDescriptorSetLayout (Vulkan::LayoutManager & layoutManager) const
	{
		const auto * geometry = this->levelZeroGeometry();

		// The ocean flag counts only on a heightfield geometry. Every other case, including no
		// geometry at all, gets the skinning layout.
		if ( geometry != nullptr && geometry->isFlagEnabled(Graphics::Geometry::EnableHeightfieldSurface) )
		{
			return geometry->isFlagEnabled(Graphics::Geometry::EnableOceanSurface) ?
				getOceanSurfaceDescriptorSetLayout(layoutManager) :
				getHeightfieldSurfaceDescriptorSetLayout(layoutManager);
		}

		return getSkinningDescriptorSetLayout(layoutManager);
	}

	// With a view set the position goes through the pushed matrices; without one the vertex
	// position is written as clip coordinates unchanged.
	bool
	Abstract::generateFallBackVertexShader (Program & program)
	{
		const bool withView = program.setIndexes().set(SetType::PerView) != SetIndexes::Unset;
		// The stage is created before the matrix block is declared, because that block's layout
		// depends on the features of the program's per-vertex stage.
		auto * vertexShader = program.initVertexShader(this->name() + (withView ? "FallbackMVPVertexShader" : "FallbackVertexShader"),
			this->isFlagEnabled(UseInstancing), false, this->isFlagEnabled(UseBillboarding), false, false);

		if ( vertexShader == nullptr )
		{
			return false;
		}

		vertexShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		if ( !vertexShader->declare(InputAttribute{Graphics::VertexAttributeType::Position}) )
		{
			return false;
		}

		if ( withView )
		{
			/* The synthesised position reads the model-view-projection matrix of the matrix push constants. */
			if ( !this->declareViewUniformBlock(*vertexShader, 0) || !this->declareMatrixPushConstantBlock(*vertexShader) || !vertexShader->requestSynthesizeInstruction("gl_Position") )
			{
				return false;
			}
		}
		else
		{
			vertexShader->addOutputInstruction(std::string{"\tgl_Position = vec4("} + getVertexAttributeVariableName(Graphics::VertexAttributeType::Position) + ", 1.0);\n");
		}

		return this->generateStageSourceCode(*vertexShader, TracerTag);
	}

	FragmentShader *
	Abstract::openFragmentStage (Program & program, const VertexShader * previousStage, const char * tracerTag, const std::string & stageName)
	{
		return openFragmentStageAfter(program, stageName.empty() ? this->name() + "FragmentShader" : stageName, previousStage, tracerTag);
	}

	FragmentShader *
	Abstract::openFragmentStage (Program & program, const GeometryShader * previousStage, const char * tracerTag, const std::string & stageName)
	{
		return openFragmentStageAfter(program, stageName.empty() ? this->name() + "FragmentShader" : stageName, previousStage, tracerTag);
	}

	// Call it before the vertex shader's source is generated. A fragment stage opened afterwards
	// receives sv2DTexCoord0 through its connection and need not declare it.
	bool
	Abstract::passPrimaryTextureCoordinates (VertexShader & vertexShader, const char * tracerTag)
	{
		if ( !vertexShader.declare(InputAttribute{Graphics::VertexAttributeType::Primary2DTextureCoordinates}) ||
			 !vertexShader.declare(StageOutput{this->getNextShaderVariableLocation(), "vec2", "sv2DTexCoord0", "smooth"}) )
		{
			TraceError{tracerTag} << "Unable to declare the texture coordinates of the vertex shader '" << vertexShader.name() << "' !";

			return false;
		}

		Code{vertexShader, Location::Output} << "sv2DTexCoord0 = va2DTexCoord0;";

		return true;
	}

	bool
	Abstract::generateFallBackFragmentShader (Program & program)
	{
		// The vertex stage must be generated first: connecting to a stage without generated source
		// is refused, and this method then returns false.
		auto * fragmentShader = this->openFragmentStage(program, program.vertexShader(), TracerTag, this->name() + "FallbackFragmentShader");

		if ( fragmentShader == nullptr )
		{
			return false;
		}

		if ( !fragmentShader->declare(OutputFragment{0, "vec4", "svOutputFragment"}) )
		{
			return false;
		}

		// Opaque magenta, written without reading any input, texture or material.
		fragmentShader->addOutputInstruction("\tsvOutputFragment = vec4(1.0, 0.0, 1.0, 1.0);\n");

		return this->generateStageSourceCode(*fragmentShader, TracerTag);
	}
}
