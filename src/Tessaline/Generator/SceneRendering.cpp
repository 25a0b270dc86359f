/*
 * Generates the shaders and pipeline state that draw one layer of a renderable instance in one
 * render pass, including the extra lanes (normal, material properties, albedo, velocity, reactive)
 * the target may have. The constructor settles the flags and the lanes; the descriptor sets,
 * shader code, layouts and blend attachments are then derived from them, and the cache key has to
 * reflect these choices. The per-vertex stage is written first, as a vertex shader or as a task
 * and mesh pair sharing one configuration routine. It records in members whether a surface was
 * declared and whether the velocity positions exist, and the fragment stage relies on both. The
 * light generator is another shared member, configured by the material before either stage asks it
 * for code.
 */
#include "SceneRendering.hpp"

#include <atomic>

#include "Graphics/BindlessTextureManager.hpp"
#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "Scenes/LightSet.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "Settings.hpp"
#include "MeshShadingSurface.hpp"
#include "SurfaceDeclarations.hpp"
#include "Tessaline/FragmentShader.hpp"
#include "Tessaline/Keys.hpp"
#include "Tessaline/MeshShader.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/TaskShader.hpp"
#include "Tessaline/VertexShader.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/LayoutManager.hpp"
#include "Vulkan/RenderPass.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;
	using Graphics::RenderPassType;

	namespace
	{
		constexpr uint32_t UnlitMaterialFlag{Graphics::Material::Unlit};
		constexpr uint32_t BlendingMaterialFlag{Graphics::Material::BlendingEnabled};

		/* A created layout answers its stored hash, one not created yet the hash of its declared content. */
		uint64_t
		layoutHash (const Vulkan::DescriptorSetLayout & layout) noexcept
		{
			return layout.isCreated() ? layout.hash() : Vulkan::DescriptorSetLayout::computeHash(layout.bindings(), layout.createInfo().flags, layout.bindingFlags());
		}

		/* The passes after the ambient pass write black lanes: only the ambient and simple passes fill the geometry buffer. */
		constexpr bool
		isAfterAmbientPass (RenderPassType pass) noexcept
		{
			// Decided by exclusion: a value that is neither of these two passes counts as coming
			// after the ambient pass, light pass or not.
			return pass != RenderPassType::SimplePass && pass != RenderPassType::AmbientPass;
		}

		constexpr VkPipelineColorBlendAttachmentState
		opaqueAttachment (VkColorComponentFlags writeMask) noexcept
		{
			// With blending off the factors have no effect and the source replaces the
			// destination; only the write mask varies, and a mask of 0 leaves the attachment
			// untouched.
			return {VK_FALSE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, writeMask};
		}

		constexpr VkPipelineColorBlendAttachmentState
		alphaBlendingAttachment (VkColorComponentFlags writeMask) noexcept
		{
			// Colour is mixed by the source alpha, while alpha itself accumulates: a source alpha
			// of 0.5 over a stored 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
			return {VK_TRUE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_OP_ADD, writeMask};
		}

		/* The rasterization options of the instance's layer (a double-sided layer, a ribbon seen from either side); null
		 * for the pipeline's defaults. */
		const Graphics::RasterizationOptions *
		layerRasterizationOptions (const Graphics::RenderableInstance::Abstract * instance, uint32_t layerIndex) noexcept
		{
			const auto * renderable = instance != nullptr ? instance->renderable() : nullptr;

			return renderable != nullptr ? renderable->layerRasterizationOptions(layerIndex) : nullptr;
		}

		/* Once per process: a device without the bindless table draws its environment-cubemap materials without IBL. */
		void
		traceIBLLeftOut ()
		{
			static std::atomic_flag traced;

			// test_and_set returns the previous value, so only the first caller sees false and
			// traces, even when several threads get here together.
			if ( !traced.test_and_set() )
			{
				TraceWarning{SceneRendering::TracerTag} << "The bindless textures table is unavailable on this device: the image-based lighting of the environment cubemap is left out of the scene programs.";
			}
		}
	}

	SceneRendering::SceneRendering (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > renderableInstance, uint32_t layerIndex, const SceneData & scene, RenderPassType renderPassType, Settings & settings, bool bindlessTable)
		: Abstract{std::move(name), std::move(renderTarget), std::move(renderableInstance), layerIndex},
		m_renderPassType{renderPassType},
		m_lightGenerator{settings, renderPassType, FragmentColorVariable},
		m_scene{scene}
	{
		this->enableFlag(IsSceneRendering);

		// Read once here, so that the cache key and the generated code agree on the lane even if
		// the setting changes between the two.
		m_debugLane = settings.getOrSetDefault< uint32_t >(DebugMaterialPropertiesLaneKey, DefaultDebugMaterialPropertiesLane);

		/* What only the bindless table feeds is used only where the table exists. */
		const auto * material = this->layerMaterial();

		// Without the table the flag stays off, with two different outcomes: an
		// environment-cubemap material is still drawn, whereas a colour-projection pass is refused
		// in onGenerateShadersCode.
		if ( material != nullptr && material->useEnvironmentCubemap() )
		{
			if ( bindlessTable )
			{
				this->enableFlag(UseBindlessTextures);
			}
			else
			{
				traceIBLLeftOut();
			}
		}
		else if ( bindlessTable && isColorProjectionPass(renderPassType) )
		{
			this->enableFlag(UseBindlessTextures);
		}

		if ( const auto target = this->renderTarget(); target != nullptr && target->framebuffer() != nullptr )
		{
			const auto & renderPass = target->framebuffer()->renderPass();
			// Lanes are recognised by the attachment count alone, in a fixed order after the
			// colour. A target with four attachments has the normal, material properties and
			// albedo lanes, but no velocity or reactive lane. A lane therefore implies the ones
			// before it, which keeps each output location equal to its attachment index. A missing
			// render pass counts as 0 and turns them all off.
			const uint32_t colorAttachments = renderPass != nullptr ? renderPass->firstSubPassColorAttachmentCount() : 0;

			m_normalLane = colorAttachments >= 2;
			m_materialPropertiesLane = colorAttachments >= 3;
			m_albedoLane = colorAttachments >= 4;
			m_velocityLane = colorAttachments >= 5;
			m_reactiveLane = colorAttachments >= 6;
		}
	}

	bool
	SceneRendering::isColorProjectionPass (RenderPassType renderPassType) noexcept
	{
		// A pass type that projects a colour texture must be listed here, otherwise neither the
		// table flag set in the constructor nor the refusal in onGenerateShadersCode takes account
		// of it.
		switch ( renderPassType )
		{
			case RenderPassType::DirectionalLightPassColorMap :
			case RenderPassType::DirectionalLightPassFull :
			case RenderPassType::DirectionalLightPassFullCSM :
			case RenderPassType::PointLightPassColorMap :
			case RenderPassType::PointLightPassFull :
			case RenderPassType::SpotLightPassColorMap :
			case RenderPassType::SpotLightPassFull :
				return true;

			default :
				return false;
		}
	}

	bool
	SceneRendering::isLightPass (RenderPassType renderPassType) noexcept
	{
		// A range test on the enumerators: it holds only while the light passes stay contiguous,
		// from DirectionalLightPass to LineLightPass.
		return renderPassType >= RenderPassType::DirectionalLightPass && renderPassType <= RenderPassType::LineLightPass;
	}

	bool
	SceneRendering::geometryHas (uint32_t flags) const noexcept
	{
		// A layer without a level-zero geometry answers false, so it takes the plain vertex path
		// with no surface.
		const auto * geometry = this->levelZeroGeometry();

		return geometry != nullptr && geometry->isFlagEnabled(flags);
	}

	bool
	SceneRendering::isCubemapTarget () const noexcept
	{
		const auto target = this->renderTarget();

		return target != nullptr && target->isCubemap();
	}

	bool
	SceneRendering::isBentByWind () const noexcept
	{
		const auto & instance = this->renderableInstance();
		const auto * renderable = instance != nullptr ? instance->renderable() : nullptr;

		return renderable != nullptr && renderable->isFlagEnabled(Graphics::Renderable::Abstract::HasWindAnimation);
	}

	// Decides whether the scene's transforms are bound as a descriptor set. prepareUniformSets
	// turns the answer into a set index, and the later steps test that index instead of asking
	// again.
	bool
	SceneRendering::useInstanceTransformsSet () const noexcept
	{
		if ( this->isFlagEnabled(UseMDI) || this->isCubemapTarget() )
		{
			return false;
		}

		/* An instanced draw takes its matrices from its vertex buffer; only the previous view-projection of a velocity lane comes from the scene. */
		if ( this->isFlagEnabled(UseInstancing) && !m_velocityLane )
		{
			// With four attachments there is no velocity lane and an instanced draw stops here;
			// with five it goes on to the scene test below.
			return false;
		}

		// The existence of the scene is tested first because it guards the access to its
		// transforms; a transforms object with no frame yet is treated as absent.
		return m_scene.exists() && m_scene.instanceTransforms != nullptr && m_scene.instanceTransforms->frameCount() > 0;
	}

	// Selects between the lit outputs and the others, and whether the light generator is used at
	// all. The answer is part of the cache key because it depends on the scene's light set, not on
	// the layer alone.
	bool
	SceneRendering::isLightingRequested () const noexcept
	{
		// The comparison relies on the enumerators from None onwards being passes without
		// lighting.
		if ( m_renderPassType == RenderPassType::SimplePass || m_renderPassType >= RenderPassType::None )
		{
			return false;
		}

		// The scene must be known to exist before its light set is dereferenced, so the order of
		// these tests matters.
		if ( !m_scene.exists() || !m_scene.lightSet->isEnabled() || !this->isFlagEnabled(IsLightingEnabled) )
		{
			return false;
		}

		const auto * material = this->layerMaterial();

		// Only the unlit flag of a material that is present rules lighting out; a missing material
		// does not.
		return material == nullptr || !material->isFlagEnabled(UnlitMaterialFlag);
	}

	// Tells the vertex or mesh stage whether to work with the advanced matrices. A complex
	// material asks for them in whatever pass it is drawn, a light pass asks for them with any
	// material, and the ambient pass only when the layer is lit.
	bool
	SceneRendering::isAdvancedRendering () const noexcept
	{
		const auto * material = this->layerMaterial();

		if ( material != nullptr && material->isComplex() )
		{
			return true;
		}

		return isLightPass(m_renderPassType) || (m_renderPassType == RenderPassType::AmbientPass && this->isLightingRequested());
	}

	Base::ExactKey
	SceneRendering::computeProgramCacheKey () const
	{
		// Requests with equal keys share one program, so a new condition in the generation needs a
		// field here unless it already follows from the ones present.
		Base::ExactKey key;
		key.appendText(ClassId);

		if ( const auto target = this->renderTarget(); target != nullptr && target->framebuffer() != nullptr )
		{
			// The render pass also stands for the lanes, since their presence is derived from its
			// attachment count.
			key.appendNumber(this->renderPassKeyField());
		}

		/* A cube drawn face by face reads its face elsewhere than one drawn in a six-view pass. */
		key.appendNumber(this->isCubemapTarget() ? (this->renderTarget()->layerPassCount() > 1 ? 2 : 1) : 0);

		const auto * material = this->layerMaterial();

		if ( const auto & instance = this->renderableInstance(); instance != nullptr )
		{
			if ( const auto * renderable = instance->renderable(); renderable != nullptr )
			{
				key.appendText(renderable->name());
				key.appendNumber(this->isBentByWind() ? 1 : 0);
				// Only the flutter layer enables the WindFlutter feature, so two layers bent by
				// the same wind can still have different vertex code.
				key.appendNumber(this->isBentByWind() && renderable->windFlutterLayer() == this->layerIndex() ? 1 : 0);
			}

			key.appendNumber(this->geometryHas(Graphics::Geometry::EnableHeightfieldSurface) ? 1 : 0);
			key.appendNumber(this->geometryHas(Graphics::Geometry::EnableHeightfieldSurface | Graphics::Geometry::EnableOceanSurface) ? 1 : 0);
			// This must remain the same condition as the one choosing the mesh stages in
			// onGenerateShadersCode; if they drifted apart, a mesh program could be returned for a
			// vertex request.
			key.appendNumber(this->isMeshShadingAvailable() && this->geometryHas(Graphics::Geometry::EnableMeshShadingSurface) && material != nullptr ? 1 : 0);
		}

		key.appendNumber(this->layerIndex());
		key.appendNumber(static_cast< uint64_t >(m_renderPassType));
		// The flags cover instancing, skinning, billboarding and the bindless table among others,
		// so those choices have no field of their own.
		key.appendNumber(this->flags());
		key.appendNumber(m_debugLane);

		/* The scene decides the lit or unlit outputs and the instance-transforms set: one layer drawn in two scenes may need two programs. */
		key.appendNumber(this->isLightingRequested() ? 1 : 0);
		key.appendNumber(this->useInstanceTransformsSet() ? 1 : 0);

		if ( material != nullptr )
		{
			if ( const auto layout = material->descriptorSetLayout(); layout != nullptr )
			{
				// The material enters by the hash of its set layout and by its flags, not by its
				// name or address.
				key.appendNumber(layoutHash(*layout));
			}

			key.appendNumber(material->flags());
		}

		return key;
	}

	void
	SceneRendering::prepareUniformSets (SetIndexes & setIndexes)
	{
		// The sets enabled after this one get their layouts in onCreateDataLayouts, in the same
		// order as here. A layout's place in a Vulkan pipeline layout is its set number, so
		// reordering one side alone would bind resources to the wrong set.
		setIndexes.enableSet(SetType::PerView);

		if ( this->useInstanceTransformsSet() )
		{
			setIndexes.enableSet(SetType::PerSceneTransforms);
		}

		if ( this->isFlagEnabled(IsLightingEnabled) && isLightPass(m_renderPassType) )
		{
			setIndexes.enableSet(SetType::PerLight);
		}

		// The skinning matrices and the heightfield surface both live in this one set, which is
		// why either of them enables it.
		if ( this->isFlagEnabled(UseSkinning) || this->geometryHas(Graphics::Geometry::EnableHeightfieldSurface) )
		{
			setIndexes.enableSet(SetType::PerModel);
		}

		if ( this->layerMaterial() != nullptr )
		{
			setIndexes.enableSet(SetType::PerModelLayer);
		}

		if ( this->isFlagEnabled(UseBindlessTextures) )
		{
			setIndexes.enableSet(SetType::PerBindless);
		}
	}

	bool
	SceneRendering::onGenerateShadersCode (Program & program)
	{
		/* A colour projection is a bindless texture: without the table the pass has nothing to project. */
		if ( isColorProjectionPass(m_renderPassType) && !this->isFlagEnabled(UseBindlessTextures) )
		{
			TraceError{TracerTag} << "The colour-projection light pass '" << Graphics::to_cstring(m_renderPassType) << "' needs the bindless textures table, which this device does not have !";

			return false;
		}

		const auto * material = this->layerMaterial();

		if ( this->isLightingRequested() )
		{
			// The generator is configured before any stage is written, because
			// configurePerVertexStage already asks it about the vertex-colour slot and for its
			// vertex code.
			m_lightGenerator.setBindlessTexturesTable(this->isFlagEnabled(UseBindlessTextures));

			if ( material != nullptr && !material->setupLightGenerator(m_lightGenerator) )
			{
				TraceError{TracerTag} << "Unable to configure the light generator with material '" << material->name() << "' !";

				return false;
			}

			if ( this->isBentByWind() )
			{
				// Declaring the colour as a surface input makes configurePerVertexStage pass it on
				// to the fragment stage, even when the scene has no transforms and the wind itself
				// is left out.
				m_lightGenerator.declareSurfaceVertexColor(Keys::ShaderVariable::PrimaryVertexColor);
			}
		}

		// The material is required because generateMeshShadingStages dereferences it; a
		// mesh-shading geometry without one falls back to the vertex shader.
		const bool meshShading = this->isMeshShadingAvailable() && this->geometryHas(Graphics::Geometry::EnableMeshShadingSurface) && material != nullptr;

		if ( !(meshShading ? this->generateMeshShadingStages(program) : this->generateVertexShader(program)) )
		{
			return false;
		}

		return this->generateFragmentShader(program);
	}

	bool
	SceneRendering::generateVertexShader (Program & program)
	{
		auto * vertexShader = program.initVertexShader(this->name() + "VertexShader", this->isFlagEnabled(UseInstancing), this->isAdvancedRendering(), this->isFlagEnabled(UseBillboarding), this->isCubemapTarget(), this->isFlagEnabled(UseMDI));

		if ( vertexShader == nullptr )
		{
			return false;
		}

		vertexShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		if ( this->isFlagEnabled(UseUprightBillboarding) )
		{
			vertexShader->enableFeature(VertexFeature::UprightBillBoarding);
		}

		if ( !this->configurePerVertexStage(program, *vertexShader) )
		{
			return false;
		}

		return this->generateStageSourceCode(*vertexShader, TracerTag);
	}

	bool
	SceneRendering::generateMeshShadingStages (Program & program)
	{
		// Both stages are created before anything is configured: configurePerVertexStage looks for
		// a mesh shader in the program to choose how a heightfield is handled.
		auto * meshStage = program.initMeshShader(this->name() + "MeshShader", MeshOutputTopology::Triangles, MeshSurfaceMaxVertices, MeshSurfaceMaxPrimitives, {32, 1, 1});
		auto * taskStage = program.initTaskShader(this->name() + "TaskShader", {32, 1, 1});

		if ( meshStage == nullptr || taskStage == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the task and mesh stages of a mesh-shading surface !";

			return false;
		}

		if ( this->isAdvancedRendering() )
		{
			// The vertex path passes this choice and the cubemap one as arguments of
			// initVertexShader; the mesh stage has to enable them feature by feature.
			meshStage->enableFeature(VertexFeature::AdvancedMatrices);
		}

		if ( this->isCubemapTarget() )
		{
			meshStage->enableFeature(VertexFeature::CubemapMultiview);
		}

		// Mesh shaders have no gl_InstanceIndex built-in, so the stage is given another expression
		// for the index before any code that may use it is written.
		meshStage->setInstanceIndexExpression(meshSurfaceInstanceIndexExpression());

		// The task stage declares the matrix push constants as well, since onCreateDataLayouts
		// gives both stages one range computed from the mesh shader's blocks.
		if ( !this->configurePerVertexStage(program, *meshStage) || !this->declareMatrixPushConstantBlock(*taskStage) )
		{
			return false;
		}

		if ( this->geometryHas(Graphics::Geometry::EnableHeightfieldSurface) && !declareHeightfieldSurface(*taskStage, program.setIndexes().set(SetType::PerModel), false) )
		{
			return false;
		}

		// Filled by the call below with the expression of the matrix, then handed to the surface
		// generator that writes the culling.
		std::string cullingMatrix;

		if ( !declareMeshSurfaceCullingMatrix(*this, *taskStage, cullingMatrix) )
		{
			return false;
		}

		if ( !generateMeshShadingSurface(*this, *this->layerMaterial(), *taskStage, *meshStage, cullingMatrix) )
		{
			TraceError{TracerTag} << "Unable to generate the mesh-shading surface stages !";

			return false;
		}

		// The sources are produced last, because generateMeshShadingSurface still adds code to
		// both stages.
		return this->generateStageSourceCode(*taskStage, TracerTag) && this->generateStageSourceCode(*meshStage, TracerTag);
	}

	bool
	SceneRendering::configurePerVertexStage (Program & program, AbstractVertexStage & stage)
	{
		// Common to the vertex shader and the mesh shader. The numbered order matters: features
		// and blocks are set up first, as the synthesised position and then the material and
		// lighting code build on them.
		const auto & sets = program.setIndexes();
		const auto * material = this->layerMaterial();

		/* 1. The heightfield or ocean surface the vertices are displaced by. */
		m_vertexSurfaceDeclared = false;

		if ( this->geometryHas(Graphics::Geometry::EnableHeightfieldSurface) )
		{
			const bool ocean = this->geometryHas(Graphics::Geometry::EnableOceanSurface);

			if ( program.meshShader() != nullptr )
			{
				stage.enableFeature(VertexFeature::MeshShadedHeightfield);
			}
			else
			{
				stage.enableFeature(VertexFeature::HeightfieldSurface);

				if ( ocean )
				{
					stage.enableFeature(VertexFeature::OceanSurface);
				}
			}

			/* The fragment stage rebuilds the surface's frame per pixel, and the ocean's whitecaps read the pixel's place. */
			stage.enableFeature(VertexFeature::HeightfieldPixelFrameOutputs);
			// Tells generateFragmentShader to declare the same surface and rebuild the frame from
			// the outputs enabled above.
			m_vertexSurfaceDeclared = true;

			const auto set = sets.set(SetType::PerModel);

			if ( !(ocean ? declareOceanSurface(stage, set, false) : declareHeightfieldSurface(stage, set, false)) )
			{
				return false;
			}
		}

		/* 2-3. Previous matrices, infinity and the six faces of a cube map. */
		if ( this->isFlagEnabled(UsePreviousInstanceMatrices) )
		{
			stage.enableFeature(VertexFeature::PreviousModelMatrixAttribute);
		}

		if ( this->isFlagEnabled(UseInfinityView) )
		{
			stage.enableFeature(VertexFeature::InfiniteDistance);
		}

		if ( this->isCubemapTarget() )
		{
			stage.setExtensionBehavior("GL_EXT_multiview", "require");

			/* A cube drawn one pass per face (the device loses clipped primitives past the first view). */
			if ( this->renderTarget()->layerPassCount() > 1 )
			{
				stage.enableFeature(VertexFeature::CubemapFacePerPass);
			}
		}

		/* 4-5. The matrices: the scene's instance transforms, the push constants and the view. */
		const bool sceneTransforms = sets.set(SetType::PerSceneTransforms) != SetIndexes::Unset;

		// The set index is tested, not the conditions behind it, so the shader can only refer to a
		// set that prepareUniformSets enabled.
		if ( sceneTransforms )
		{
			if ( !this->isFlagEnabled(UseInstancing) )
			{
				// An instanced draw keeps the matrices of its vertex buffer and declares the block
				// only for the previous view-projection; a plain draw takes its transforms from
				// the block.
				stage.enableFeature(VertexFeature::InstanceTransforms);
			}

			if ( !this->declareInstanceTransformsBlock(stage) )
			{
				return false;
			}
		}

		if ( !this->declareMatrixPushConstantBlock(stage) || !this->declareViewUniformBlock(stage, 0) )
		{
			return false;
		}

		/* 6. The vegetation wind, read from the scene's instance transforms. */
		const bool wind = this->isBentByWind() && sceneTransforms;

		// The wind data comes with the scene's transforms, so vegetation drawn without that set
		// (into a cubemap, for example) stays still.
		if ( wind )
		{
			stage.enableFeature(VertexFeature::VegetationWind);

			if ( this->renderableInstance()->renderable()->windFlutterLayer() == this->layerIndex() )
			{
				stage.enableFeature(VertexFeature::WindFlutter);
			}
		}

		/* 7. Skinning: the bone attributes and the matrices of the model. */
		if ( this->isFlagEnabled(UseSkinning) )
		{
			stage.enableFeature(VertexFeature::SkeletalSkinning);

			// The array has no fixed size, so one program serves skeletons of any bone count; GLSL
			// allows such an array only as the last member of a storage block.
			ShaderStorageBlock skinning{sets.set(SetType::PerModel), 0, MemoryLayout::Std430, "SkinningMatrices", "ubSkinningMatrices", BufferAccess::ReadOnly};
			skinning.addMember(VariableType::Mat4, "bones[]");

			/* The stage declares the bone attributes itself when it writes the skinning; a refusal here is reported by the stage. */
			stage.declare(InputAttribute{Graphics::VertexAttributeType::BoneInfluence});
			stage.declare(InputAttribute{Graphics::VertexAttributeType::BoneWeight});
			stage.declare(skinning);
		}

		/* 8-9. The position, and the vertex colour the wind or the ambient occlusion read. */
		if ( !stage.requestSynthesizeInstruction(Keys::ShaderVariable::Position) )
		{
			return false;
		}

		// Without this output the fragment stage could not read the vertex colour. A non-empty
		// slot means the light generator will name it in its code.
		if ( (wind || !m_lightGenerator.surface(SurfaceSlot::VertexColor).empty()) && !stage.requestSynthesizeInstruction(Keys::ShaderVariable::PrimaryVertexColor, VariableScope::ToNextStage) )
		{
			return false;
		}

		/* 10. The material's preparation. */
		if ( material != nullptr && !material->prepareVertexStage(*this, stage) )
		{
			TraceError{TracerTag} << "Unable to prepare the vertex stage for material '" << material->name() << "' !";

			return false;
		}

		/* 11. The two clip positions of the velocity lane. */
		m_velocitySynthesised = false;

		// The return value reports failure, while the flag passed along reports whether the two
		// positions were really written. When the flag stays false, the fragment stage writes a
		// motion of zero.
		if ( m_velocityLane && sceneTransforms && !stage.synthesizeVelocityClipPositions(*this, m_velocitySynthesised) )
		{
			return false;
		}

		/* 12-13. The material's and the lighting's vertex code. */
		if ( material != nullptr && !material->generateVertexShaderCode(*this, stage) )
		{
			TraceError{TracerTag} << "Unable to generate vertex shader code part for material '" << material->name() << "' !";

			return false;
		}

		if ( this->isLightingRequested() )
		{
			if ( !m_lightGenerator.generateVertexShaderCode(*this, stage) )
			{
				TraceError{TracerTag} << "Unable to generate vertex shader code part for lighting !";

				return false;
			}

			// Only the lit outputs use the surface's real normal; the unlit and material-less ones
			// write a constant, so they need nothing forwarded.
			if ( m_normalLane && !stage.requestSynthesizeInstruction(Keys::ShaderVariable::NormalViewSpace, VariableScope::ToNextStage) )
			{
				return false;
			}
		}

		return true;
	}

	// Must run after the per-vertex stage: its inputs are connected from that stage's outputs, and
	// the surface and velocity members were set there.
	bool
	SceneRendering::generateFragmentShader (Program & program)
	{
		auto * fragmentShader = program.initFragmentShader(this->name() + "FragmentShader");
		const auto * vertexShader = program.vertexShader();
		const auto * meshShader = program.meshShader();

		if ( fragmentShader == nullptr || (vertexShader == nullptr && meshShader == nullptr) )
		{
			return false;
		}

		fragmentShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		/* 2. The surface the fragments read their frame from, rebuilt per pixel from the outputs of the per-vertex stage. */
		if ( m_vertexSurfaceDeclared )
		{
			fragmentShader->enableHeightfieldPixelFrame();

			const auto set = program.setIndexes().set(SetType::PerModel);
			const bool ocean = this->geometryHas(Graphics::Geometry::EnableOceanSurface);

			// The choice between ocean and heightfield has to match the per-vertex stage; the last
			// argument is true here and false in the stages before.
			if ( !(ocean ? declareOceanSurface(*fragmentShader, set, true) : declareHeightfieldSurface(*fragmentShader, set, true)) )
			{
				return false;
			}
		}

		/* 3. */
		if ( !(meshShader != nullptr ? fragmentShader->connectFromPreviousShader(*meshShader) : fragmentShader->connectFromPreviousShader(*vertexShader)) )
		{
			TraceError{TracerTag} << "Unable to connect the fragment shader '" << fragmentShader->name() << "' to the previous stage !";

			return false;
		}

		/* 4. The outputs the target's attachments take, in location order. */
		const auto * material = this->layerMaterial();
		// An empty expression leaves location 5 undeclared even if the target has the attachment.
		// The pipeline then gives that attachment a write mask of 0, so the undefined value is not
		// stored.
		const auto reactiveMask = material != nullptr ? material->reactiveMaskExpression() : std::string{};
		m_reactiveOutputDeclared = m_reactiveLane && !reactiveMask.empty();

		if ( !fragmentShader->declare(Declaration::OutputFragment{0, "vec4", OutputFragment}) ||
			 (m_normalLane && !fragmentShader->declare(Declaration::OutputFragment{1, "vec4", OutputNormal})) ||
			 (m_materialPropertiesLane && !fragmentShader->declare(Declaration::OutputFragment{2, "vec4", OutputMaterialProperties})) ||
			 (m_albedoLane && !fragmentShader->declare(Declaration::OutputFragment{3, "vec4", OutputAlbedo})) ||
			 (m_velocityLane && !fragmentShader->declare(Declaration::OutputFragment{4, "vec2", OutputVelocity})) ||
			 (m_reactiveOutputDeclared && !fragmentShader->declare(Declaration::OutputFragment{5, "float", OutputReactive})) )
		{
			TraceError{TracerTag} << "Unable to declare the outputs of the fragment shader '" << fragmentShader->name() << "' !";

			return false;
		}

		/* 5. The material's fragment code. */
		if ( material != nullptr && !material->generateFragmentShaderCode(*this, m_lightGenerator, *fragmentShader) )
		{
			TraceError{TracerTag} << "Unable to generate fragment shader code part for material '" << material->name() << "' !";

			return false;
		}

		/* 6. The outputs, by one of three paths. */
		if ( this->isLightingRequested() )
		{
			if ( !this->writeLitOutputs(*fragmentShader) )
			{
				return false;
			}
		}
		else if ( material != nullptr )
		{
			this->writeUnlitOutputs(*fragmentShader, *material);
		}
		else
		{
			this->writeNoMaterialOutputs(*fragmentShader);
		}

		/* 7. Pre-exposure, except over a multiplying blend (the destination would be scaled again). */
		const bool blending = material != nullptr && material->isFlagEnabled(BlendingMaterialFlag);

		// Example with a pre-exposure of 2: a stored 0.8 multiplied by a tint of 0.5 must give
		// 0.4, but scaling the tint first would give 0.8.
		if ( !(blending && material->blendingMode() == Graphics::BlendingMode::Multiply) )
		{
			// The lit path has already declared this block for the same shader, so the call must
			// accept a repeated declaration.
			if ( !this->declareViewUniformBlock(*fragmentShader, 0) )
			{
				return false;
			}

			// Only the colour is scaled, after the outputs have been written: the alpha remains
			// usable for blending and for the discard test below, and the other lanes are left as
			// they are.
			Code{*fragmentShader, Location::Output} << OutputFragment << ".rgb *= ubView.preExposure;";
		}

		/* 8-9. */
		if ( blending && material->blendingMode() != Graphics::BlendingMode::None )
		{
			// The discard also drops the lane writes. Without it, a nearly invisible fragment
			// (alpha 0.005, say) would still overwrite the normal lane, which is not blended.
			Code{*fragmentShader, Location::Output} << "if ( " << OutputFragment << ".a < 0.01 ) discard;";
		}

		if ( m_reactiveOutputDeclared )
		{
			// The material's expression may go out of range; the clamp keeps the mask between 0
			// and 1.
			Code{*fragmentShader, Location::Output} << OutputReactive << " = clamp(" << reactiveMask << ", 0.0, 1.0);";
		}

		return this->generateStageSourceCode(*fragmentShader, TracerTag);
	}

	bool
	SceneRendering::writeLitOutputs (FragmentShader & fragmentShader)
	{
		const auto & color = m_lightGenerator.fragmentColorName();
		const bool afterAmbient = isAfterAmbientPass(m_renderPassType);
		const bool opacity = m_lightGenerator.isDeclared(SurfaceFlag::Opacity);

		if ( !this->declareViewUniformBlock(fragmentShader, 0) )
		{
			return false;
		}

		// The lighting code has to come before the lane outputs, because the expressions used
		// below name values it computes, such as the filtered roughness.
		if ( !m_lightGenerator.generateFragmentShaderCode(*this, fragmentShader) )
		{
			TraceError{TracerTag} << "Unable to generate fragment shader code part for lighting !";

			return false;
		}

		Code output{fragmentShader, Location::Output};

		/* The normal lane: the view-space normal, and the filtered roughness plus 2 for a metallic surface. */
		if ( m_normalLane )
		{
			if ( afterAmbient )
			{
				// The pipeline masks the lanes off in the light passes, but the output is declared
				// all the same and gets a defined value. The other lanes below follow the same
				// pattern.
				output << OutputNormal << " = vec4(0.0);" << Line::End;
			}
			else
			{
				const auto normal = m_lightGenerator.finalNormalViewSpaceExpression();

				output << "const float saaFiltered = " << LightGenerator::AmbientFilteredRoughness << ";" << Line::End;
				// Two values share the fourth component: roughness 0.3 with metalness 0.8 gives
				// 0.3 + 1 * 2 = 2.3, and with metalness 0.2 it stays 0.3. Telling them apart
				// requires a roughness below 2.
				output << OutputNormal << " = vec4(" << normal << ", saaFiltered + round(clamp(" << m_lightGenerator.metalnessShaderExpression() << ", 0.0, 1.0)) * 2.0);" << Line::End;
			}
		}

		/* A debug lane shows its values in the ambient pass: the light passes add nothing. */
		if ( m_debugLane != 0 && afterAmbient )
		{
			output << color << " = vec4(0.0, 0.0, 0.0, 1.0);" << Line::End;
		}

		if ( m_materialPropertiesLane )
		{
			if ( afterAmbient )
			{
				output << OutputMaterialProperties << " = vec4(0.0, 0.0, 0.0, 1.0);" << Line::End;
			}
			else
			{
				const auto properties = m_lightGenerator.materialPropertiesExpression();

				if ( opacity )
				{
					// Alpha is forced to 0 or 1 because this lane is alpha-blended when the colour
					// is: an opacity of 0.3 keeps the properties already stored, 0.7 replaces them
					// entirely, and the two sets are never mixed.
					output << OutputMaterialProperties << " = vec4((" << properties << ").rgb, step(0.5, " << color << ".a));" << Line::End;
				}
				else
				{
					output << OutputMaterialProperties << " = " << properties << ";" << Line::End;
				}

				if ( m_debugLane == 3 )
				{
					if ( m_normalLane )
					{
						// Maps each component of the normal from -1..1 to 0..1, so that -1 shows
						// as 0 and 0 as 0.5. The normal output must have been written above.
						output << color << " = vec4(" << OutputNormal << ".rgb * 0.5 + 0.5, " << color << ".a);" << Line::End;
					}
				}
				else if ( m_debugLane != 0 )
				{
					// Lane 1 shows the red channel; any other non-zero value except 3, handled
					// above, shows the green one.
					output << color << " = vec4(vec3(" << OutputMaterialProperties << "." << (m_debugLane == 1 ? "r" : "g") << "), " << color << ".a);" << Line::End;
				}
			}
		}

		if ( m_albedoLane )
		{
			if ( afterAmbient )
			{
				output << OutputAlbedo << " = vec4(0.0);" << Line::End;
			}
			else
			{
				const auto albedo = m_lightGenerator.albedoShaderExpression();
				const auto weight = m_lightGenerator.diffuseWeightShaderExpression();

				if ( opacity )
				{
					// The alpha carries the diffuse weight scaled by the opacity: a weight of 0.8
					// at opacity 0.5 stores 0.4. When the lane is blended, that same number is
					// also the share of the new albedo in the mix.
					output << OutputAlbedo << " = vec4((" << albedo << ").rgb, (" << weight << ") * " << color << ".a);" << Line::End;
				}
				else
				{
					output << OutputAlbedo << " = vec4((" << albedo << ").rgb, " << weight << ");" << Line::End;
				}
			}
		}

		// Copied only now, because the debug lanes above may have replaced the lit colour.
		output << OutputFragment << " = " << color << ";";

		if ( m_velocityLane )
		{
			output << Line::End;
		}

		// The passes after the ambient one ask for zero motion, even when the clip positions were
		// synthesised.
		this->writeVelocityOutput(fragmentShader, m_velocitySynthesised && !afterAmbient);

		return true;
	}

	void
	SceneRendering::writeUnlitOutputs (FragmentShader & fragmentShader, const Graphics::Material::Interface & material) const
	{
		const auto color = material.fragmentColor();
		const auto emission = material.emissionMultiplier();

		{
			Code output{fragmentShader, Location::Output};

			if ( emission.empty() )
			{
				output << OutputFragment << " = " << color << ";";
			}
			else
			{
				// The emission multiplies the colour alone, so a bright surface keeps the opacity
				// that blending and the discard test depend on.
				output << OutputFragment << " = vec4((" << color << ").rgb * " << emission << ", (" << color << ").a);";
			}
		}

		if ( m_normalLane )
		{
			// A normal facing the viewer along Z with a roughness of 0.5; being below 2, the last
			// component reads as non-metallic in the encoding of the lit path.
			Code{fragmentShader, Location::Output} << OutputNormal << " = vec4(0.0, 0.0, 1.0, 0.5);";
		}

		if ( m_materialPropertiesLane )
		{
			const auto lightFace = material.lightFaceExpression();

			if ( lightFace.empty() )
			{
				Code{fragmentShader, Location::Output} << OutputMaterialProperties << " = vec4(0.0, 15.0 / 255.0, 240.0 / 255.0, 1.0);";
			}
			else
			{
				// The red channel is a whole number divided by 255, here 2 for a light face and 0
				// otherwise, so that an 8-bit normalised attachment holds exactly that integer.
				Code{fragmentShader, Location::Output} << OutputMaterialProperties << " = vec4(float((" << lightFace << ") > 0.5 ? 2u : 0u) / 255.0, 15.0 / 255.0, 240.0 / 255.0, 1.0);";
			}
		}

		if ( m_albedoLane )
		{
			Code{fragmentShader, Location::Output} << OutputAlbedo << " = vec4((" << color << ").rgb, 1.0);";
		}

		this->writeVelocityOutput(fragmentShader, m_velocitySynthesised);
	}

	void
	SceneRendering::writeNoMaterialOutputs (FragmentShader & fragmentShader) const
	{
		// Reached only when lighting is not requested and the layer has no material. The lanes
		// receive the same constants as an unlit material without a light face, except the albedo,
		// which is white.
		Code{fragmentShader, Location::Output} << OutputFragment << " = vec4(1.0, 0.0, 1.0, 1.0);";

		if ( m_normalLane )
		{
			Code{fragmentShader, Location::Output} << OutputNormal << " = vec4(0.0, 0.0, 1.0, 0.5);";
		}

		if ( m_materialPropertiesLane )
		{
			Code{fragmentShader, Location::Output} << OutputMaterialProperties << " = vec4(0.0, 15.0 / 255.0, 240.0 / 255.0, 1.0);";
		}

		if ( m_albedoLane )
		{
			Code{fragmentShader, Location::Output} << OutputAlbedo << " = vec4(1.0);";
		}

		this->writeVelocityOutput(fragmentShader, m_velocitySynthesised);
	}

	void
	SceneRendering::writeVelocityOutput (FragmentShader & fragmentShader, bool synthesised) const
	{
		if ( !m_velocityLane )
		{
			// Without the lane the output was not declared, and assigning to it would not compile.
			return;
		}

		using Keys::ShaderVariable::ClipPositionCurrent;
		using Keys::ShaderVariable::ClipPositionPrevious;

		if ( synthesised )
		{
			// The motion is the difference of two positions after the perspective divide: a point
			// moving from x = 0.10 to x = 0.14 gives 0.04, on a scale where the screen is 2 wide.
			// The divide is done per fragment because divided positions would no longer
			// interpolate correctly across a triangle seen in perspective.
			Code{fragmentShader, Location::Output} << OutputVelocity << " = (" << ClipPositionCurrent << ".xy / " << ClipPositionCurrent << ".w) - (" << ClipPositionPrevious << ".xy / " << ClipPositionPrevious << ".w);";
		}
		else
		{
			Code{fragmentShader, Location::Output} << OutputVelocity << " = vec2(0.0);";
		}
	}

	bool
	SceneRendering::onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges)
	{
		auto & layoutManager = renderer.layoutManager();

		// Each block asks for the set index, so a layout is appended only for a set that
		// prepareUniformSets enabled. A layout that cannot be obtained fails the whole creation,
		// as skipping it would shift the sets that follow.
		if ( setIndexes.set(SetType::PerSceneTransforms) != SetIndexes::Unset )
		{
			auto layout = Scenes::SceneInstanceTransforms::getDescriptorSetLayout(layoutManager);

			if ( layout == nullptr )
			{
				TraceError{TracerTag} << "Unable to get the instance transforms descriptor set layout !";

				return false;
			}

			setLayouts.emplace_back(std::move(layout));
		}

		if ( setIndexes.set(SetType::PerLight) != SetIndexes::Unset && m_scene.exists() )
		{
			auto layout = Scenes::LightSet::getDescriptorSetLayout(layoutManager);

			if ( layout == nullptr )
			{
				TraceError{TracerTag} << "Unable to get the light descriptor set layout !";

				return false;
			}

			setLayouts.emplace_back(std::move(layout));
		}

		if ( setIndexes.set(SetType::PerModel) != SetIndexes::Unset )
		{
			auto layout = this->perModelDescriptorSetLayout(layoutManager);

			if ( layout == nullptr )
			{
				TraceError{TracerTag} << "Unable to get the PerModel descriptor set layout (skinning SSBO or heightfield surface) !";

				return false;
			}

			setLayouts.emplace_back(std::move(layout));
		}

		if ( const auto * material = this->layerMaterial(); setIndexes.set(SetType::PerModelLayer) != SetIndexes::Unset && material != nullptr )
		{
			auto layout = material->descriptorSetLayout();

			if ( layout == nullptr )
			{
				TraceError{TracerTag} << "Unable to get the material descriptor set layout !";

				return false;
			}

			setLayouts.emplace_back(std::move(layout));
		}

		if ( setIndexes.set(SetType::PerBindless) != SetIndexes::Unset )
		{
			auto layout = renderer.bindlessTextureManager().descriptorSetLayout();

			if ( layout == nullptr )
			{
				TraceError{TracerTag} << "Unable to get the bindless textures descriptor set layout !";

				return false;
			}

			setLayouts.emplace_back(std::move(layout));
		}

		// The stages must have been generated by now, since the push-constant ranges are read from
		// their declared blocks.
		const auto & program = *this->shaderProgram();

		if ( const auto * meshShader = program.meshShader(); meshShader != nullptr )
		{
			// The task flag is added only when the program has that stage, which declares the same
			// matrix block as the mesh shader.
			generatePushConstantRanges(meshShader->pushConstantBlocks(), pushConstantRanges, program.taskShader() != nullptr ? VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT : VK_SHADER_STAGE_MESH_BIT_EXT);
		}
		else
		{
			// The fragment stage is not included: fragment code that reads push constants would
			// need its stage flag added here and in the mesh case.
			generatePushConstantRanges(program.vertexShader()->pushConstantBlocks(), pushConstantRanges, VK_SHADER_STAGE_VERTEX_BIT);
		}

		return true;
	}

	bool
	SceneRendering::onGraphicsPipelineConfiguration (const Program & /*program*/, Vulkan::GraphicsPipeline & pipeline)
	{
		const auto * material = this->layerMaterial();

		// The viewport and scissor are left out of the pipeline, so one pipeline serves targets of
		// different sizes, but both must be set on the command buffer before drawing.
		if ( !pipeline.configureDynamicStates({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline dynamic states !";

			return false;
		}

		/* An instance drawn in the infinity view (a background) is seen from inside its geometry: its faces turn the
		 * other way, as they do for a cubemap target. */
		const bool seenFromInside = this->renderableInstance()->isFlagEnabled(Graphics::RenderableInstance::Abstract::UseInfinityView);

		// The two reversals cancel out: a background drawn into a cubemap target gives true !=
		// true, hence false, and keeps the usual winding. The instance is dereferenced here and
		// must not be null.
		if ( !pipeline.configureRasterizationState(m_renderPassType, layerRasterizationOptions(this->renderableInstance().get(), this->layerIndex()), 0, this->isCubemapTarget() != seenFromInside) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline rasterization state !";

			return false;
		}

		if ( !pipeline.configureDepthStencilState(m_renderPassType, *this->renderableInstance(), 0) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline depth/stencil state !";

			return false;
		}

		if ( !pipeline.configureColorBlendState(m_renderPassType, material, {0.0F, 0.0F, 0.0F, 0.0F}, 0) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline color blend state !";

			return false;
		}

		// Without lanes the single colour attachment configured above is enough. The reactive lane
		// needs no test of its own, because it exists only when the other four do.
		if ( !m_normalLane && !m_materialPropertiesLane && !m_albedoLane && !m_velocityLane )
		{
			return true;
		}

		/* The lanes: written as the colour is, but never blended where they hold values that do not mix. */
		auto attachments = pipeline.colorBlendAttachments();
		const auto colour = attachments.empty() ? opaqueAttachment(VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT) : attachments[0];
		const bool blends = colour.blendEnable == VK_TRUE;
		// A light pass, or a material that does not write the geometry buffer, must leave in the
		// lanes what earlier draws stored there.
		const bool writesLanes = !isLightPass(m_renderPassType) && (material == nullptr || material->writesGeometryBuffer());

		VkPipelineColorBlendAttachmentState lane{colour};

		if ( !writesLanes )
		{
			// Masking the channels, not dropping the attachment, because the pipeline must still
			// describe every colour attachment of the subpass.
			lane.colorWriteMask = 0;
		}
		else if ( blends )
		{
			// The normal and velocity lanes use this state: averaging two packed roughness values
			// or two motions would give a value belonging to neither surface, so the front
			// fragment replaces what was there.
			lane = opaqueAttachment(colour.colorWriteMask);
		}

		// For the material properties and albedo lanes, whose shader outputs provide an alpha
		// meant for blending. The mask is taken from the lane above, so a lane that must not be
		// written stays masked here too.
		const auto blendedLane = blends ? alphaBlendingAttachment(lane.colorWriteMask) : lane;

		if ( attachments.empty() )
		{
			attachments.emplace_back(colour);
		}

		// The attachments are appended in the order of the output locations declared in
		// generateFragmentShader, so a lane added to one must take the same place in the other.
		if ( m_normalLane )
		{
			attachments.emplace_back(lane);
		}

		if ( m_materialPropertiesLane )
		{
			attachments.emplace_back(blendedLane);
		}

		if ( m_albedoLane )
		{
			attachments.emplace_back(blendedLane);
		}

		if ( m_velocityLane )
		{
			attachments.emplace_back(lane);
		}

		if ( m_reactiveLane )
		{
			// A light pass may still declare the reactive output, but its writes are masked here
			// so that the mask stored by the earlier passes survives.
			const bool reactive = !isLightPass(m_renderPassType) && material != nullptr && !material->reactiveMaskExpression().empty();

			attachments.emplace_back(opaqueAttachment(reactive ? VK_COLOR_COMPONENT_R_BIT : 0));
		}

		// Replaces the attachment list set by the first blend configuration. Attachments with
		// different states within one pipeline rely on Vulkan's independentBlend device feature.
		return pipeline.configureColorBlendState(attachments, pipeline.colorBlendState());
	}
}
