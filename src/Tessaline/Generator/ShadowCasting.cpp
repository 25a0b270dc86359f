/*
 * Generates the program that draws one layer of an instance into a depth target: a flat map, a
 * cube map, a cascaded map or the selection depth. A few queries on the target, the layer's
 * material and the level-0 geometry decide the variant, and the cache key, the descriptor sets,
 * the shader stages and the layouts ask the same queries, so a change to one of them must hold in
 * all four places. The set indexes have to be prepared before the stages, which read them, and the
 * data layouts come after the stages, whose push constant blocks they turn into ranges. The
 * positions are produced by a vertex stage or by a task and mesh pair, and a fragment stage is
 * added for cube maps and alpha-tested materials.
 */
#include "ShadowCasting.hpp"

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/Material/Interface.hpp"
#include "Graphics/RenderTarget/Abstract.hpp"
#include "Graphics/Renderable/Abstract.hpp"
#include "Graphics/RenderableInstance/Abstract.hpp"
#include "Graphics/Renderer.hpp"
#include "MeshShadingSurface.hpp"
#include "Scenes/SceneInstanceTransforms.hpp"
#include "SurfaceDeclarations.hpp"
#include "Tessaline/MeshShader.hpp"
#include "Tessaline/Program.hpp"
#include "Tessaline/TaskShader.hpp"
#include "Tracer.hpp"
#include "Vulkan/DescriptorSetLayout.hpp"
#include "Vulkan/Framebuffer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/RenderPass.hpp"

namespace Ovl::Tessaline::Generator
{
	using namespace Declaration;

	namespace
	{
		// A missing geometry counts as having no flag, which spares the callers a null check.
		bool
		hasGeometryFlag (const Graphics::Geometry::Interface * geometry, uint32_t flag) noexcept
		{
			return geometry != nullptr && geometry->isFlagEnabled(flag);
		}
	}

	// The base is initialised before m_sceneTransforms, which isLayeredTarget() needs because it
	// reads the target stored there. A request for scene transforms is dropped on a cube map or a
	// cascaded map, so such a program has the same key with or without it.
	ShadowCasting::ShadowCasting (std::string name, std::shared_ptr< const Graphics::RenderTarget::Abstract > renderTarget, std::shared_ptr< const Graphics::RenderableInstance::Abstract > renderableInstance, uint32_t layerIndex, bool sceneTransforms)
		: Abstract{std::move(name), std::move(renderTarget), std::move(renderableInstance), layerIndex}, m_sceneTransforms{sceneTransforms && !this->isLayeredTarget()}
	{

	}

	// A true result implies a material, and the callers rely on it to dereference layerMaterial()
	// without a check.
	bool
	ShadowCasting::needsAlphaTestedShadows () const noexcept
	{
		const auto * material = this->layerMaterial();

		return material != nullptr && material->requiresAlphaTestedShadows();
	}

	// A geometry without a vertex buffer object has its vertices fetched by the shader itself. No
	// geometry at all is not a pulled one.
	bool
	ShadowCasting::isPulledVertexGeometry () const noexcept
	{
		const auto * geometry = this->levelZeroGeometry();

		return geometry != nullptr && geometry->vertexBufferObject() == nullptr;
	}

	// The material is part of the condition because the mesh stages and their descriptor set
	// layout dereference it: a mesh-shading geometry without a material falls back to the vertex
	// stage.
	bool
	ShadowCasting::usesMeshShading () const noexcept
	{
		return this->isMeshShadingAvailable() && hasGeometryFlag(this->levelZeroGeometry(), Graphics::Geometry::EnableMeshShadingSurface) && this->layerMaterial() != nullptr;
	}

	// The answer concerns the whole renderable. Which of its layers also flutters is decided
	// separately, from windFlutterLayer().
	bool
	ShadowCasting::isBentByWind () const noexcept
	{
		const auto & instance = this->renderableInstance();

		return instance != nullptr && instance->renderable() != nullptr && instance->renderable()->isFlagEnabled(Graphics::Renderable::Abstract::HasWindAnimation);
	}

	// Covers the targets drawn through several views. They read their matrices from the view
	// uniform block, which is why this test enables the PerView set. Without a target the answer
	// is false.
	bool
	ShadowCasting::isLayeredTarget () const noexcept
	{
		const auto target = this->renderTarget();

		return target != nullptr && (target->isCubemap() || target->isCascadedShadowMap());
	}

	// Whatever changes the generated code, the layouts or the pipeline states must be appended
	// here, otherwise two different programs would share one cache entry. The fields carry no
	// labels, so their order is part of the key.
	Base::ExactKey
	ShadowCasting::computeProgramCacheKey () const
	{
		const auto target = this->renderTarget();

		Base::ExactKey key;
		key.appendText(ClassId);
		key.appendNumber(this->renderPassKeyField());
		key.appendNumber(target != nullptr && target->isCubemap() ? 1 : 0);
		key.appendNumber(target != nullptr && target->isCascadedShadowMap() ? 1 : 0);
		// The type has to be in the key because a SelectionDepth target gets other rasterization
		// states than a shadow map, even when the shaders are the same.
		key.appendNumber(target != nullptr ? static_cast< uint64_t >(target->renderTargetType()) : 0);

		if ( const auto & instance = this->renderableInstance(); instance != nullptr )
		{
			const auto * renderable = instance->renderable();
			const auto * geometry = this->levelZeroGeometry();

			key.appendText(renderable != nullptr ? renderable->name() : std::string{});
			key.appendNumber(this->isBentByWind() ? 1 : 0);
			// The vertex stage compares this layer with the layer drawn, so the key needs both
			// this field and the layer index below.
			key.appendNumber(renderable != nullptr ? renderable->windFlutterLayer() : Graphics::Renderable::Abstract::NoWindFlutterLayer);
			key.appendNumber(hasGeometryFlag(geometry, Graphics::Geometry::EnableHeightfieldSurface) ? 1 : 0);
			// The ocean counts only on a heightfield, as in the vertex stage: a plain heightfield
			// gives 1 then 0, an ocean 1 then 1, and an ocean flag alone 0 then 0.
			key.appendNumber(hasGeometryFlag(geometry, Graphics::Geometry::EnableHeightfieldSurface) && hasGeometryFlag(geometry, Graphics::Geometry::EnableOceanSurface) ? 1 : 0);
			key.appendNumber(this->usesMeshShading() ? 1 : 0);
			key.appendNumber(this->isPulledVertexGeometry() ? 1 : 0);
		}

		key.appendNumber(this->layerIndex());
		// The flags carry choices such as instancing, skinning and billboarding, which the vertex
		// stage tests one by one.
		key.appendNumber(this->flags());

		/* Appended only for the run variant: the other keys read as they always did. */
		if ( m_sceneTransforms )
		{
			key.appendText("SceneTransforms");
		}

		/* An alpha test reads the material's own set: its layout and flags are part of the program. */
		if ( this->needsAlphaTestedShadows() )
		{
			const auto * material = this->layerMaterial();
			const auto layout = material->descriptorSetLayout();

			// The 1 marks the start of the alpha-test fields. With a null layout the hash is left
			// out, and onCreateDataLayouts() later refuses the program.
			key.appendNumber(1);

			if ( layout != nullptr )
			{
				key.appendNumber(descriptorSetLayoutHash(*layout));
			}

			key.appendNumber(material->flags());
		}

		return key;
	}

	// Each condition here must cover the stages that declare a block in the set: a set left
	// disabled stays Unset, and the stages and layouts then have no valid index for it.
	void
	ShadowCasting::prepareUniformSets (SetIndexes & setIndexes)
	{
		const bool pulled = this->isPulledVertexGeometry();

		// A single instance drawn into a flat target needs no view set, because its matrices come
		// with the push constants.
		if ( this->isFlagEnabled(UseInstancing) || pulled || this->isLayeredTarget() )
		{
			setIndexes.enableSet(SetType::PerView);
		}

		// Pulled vertices and wind need the instance transforms on layered targets too, although
		// m_sceneTransforms is false there.
		if ( this->renderableInstance() != nullptr && this->renderableInstance()->renderable() != nullptr && (pulled || m_sceneTransforms || this->isBentByWind()) )
		{
			setIndexes.enableSet(SetType::PerSceneTransforms);
		}

		// The one PerModel set holds either the skinning matrices or the heightfield surface.
		if ( this->isFlagEnabled(UseSkinning) || hasGeometryFlag(this->levelZeroGeometry(), Graphics::Geometry::EnableHeightfieldSurface) )
		{
			setIndexes.enableSet(SetType::PerModel);
		}

		// The set of the material is needed by the alpha test, and also by the mesh-shading stages
		// when the material has no alpha test.
		if ( this->needsAlphaTestedShadows() || this->usesMeshShading() )
		{
			setIndexes.enableSet(SetType::PerModelLayer);
		}
	}

	// Asks a vertex or mesh stage to pass on what the rest of the pipeline reads. Both stage kinds
	// share it, so their outputs match what the fragment stage expects.
	bool
	ShadowCasting::requestPositions (AbstractVertexStage & stage) const
	{
		const auto target = this->renderTarget();

		if ( !stage.requestSynthesizeInstruction("gl_Position", VariableScope::ToNextStage) )
		{
			return false;
		}

		// The view-space position is requested for cube maps alone, where the fragment stage
		// measures its length. For the other targets the test ends early with true.
		return target == nullptr || !target->isCubemap() || stage.requestSynthesizeInstruction("svPositionViewSpace", VariableScope::ToNextStage);
	}

	// The position stage is generated first because the fragment stage connects to its outputs.
	bool
	ShadowCasting::onGenerateShadersCode (Program & program)
	{
		const auto target = this->renderTarget();
		const bool cubemap = target != nullptr && target->isCubemap();
		const bool meshShading = this->usesMeshShading();

		if ( !(meshShading ? this->generateMeshShadingStages(program) : this->generateVertexShader(program)) )
		{
			return false;
		}

		// For an opaque layer in a flat or cascaded map the rasterizer's own depth is enough, so
		// the program has no fragment stage.
		if ( (cubemap || this->needsAlphaTestedShadows()) && !this->generateFragmentShader(program) )
		{
			return false;
		}

		if ( this->isFlagEnabled(ShowSourceCode) )
		{
			if ( program.meshShader() != nullptr )
			{
				program.meshShader()->traceSuccessfulGeneration();
			}
			else if ( program.vertexShader() != nullptr )
			{
				program.vertexShader()->traceSuccessfulGeneration();
			}

			if ( program.fragmentShader() != nullptr )
			{
				program.fragmentShader()->traceSuccessfulGeneration();
			}
		}

		return true;
	}

	// Enables the features and declares the blocks first, then requests the outputs, and generates
	// the source last, once the stage knows everything it must contain.
	bool
	ShadowCasting::generateVertexShader (Program & program)
	{
		const auto target = this->renderTarget();
		const bool cubemap = target != nullptr && target->isCubemap();
		const bool cascaded = target != nullptr && target->isCascadedShadowMap();
		const bool pulled = this->isPulledVertexGeometry();
		const auto * geometry = this->levelZeroGeometry();

		auto * vertexShader = program.initVertexShader(this->name() + "VertexShader", this->isFlagEnabled(UseInstancing), false, this->isFlagEnabled(UseBillboarding), cubemap, false);

		if ( vertexShader == nullptr )
		{
			return false;
		}

		vertexShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		if ( this->isFlagEnabled(UseUprightBillboarding) )
		{
			vertexShader->enableFeature(VertexFeature::UprightBillBoarding);
		}

		/* The surfaces placed on the GPU read their per-model set, without the fragment-stage part. */
		if ( hasGeometryFlag(geometry, Graphics::Geometry::EnableHeightfieldSurface) )
		{
			// An ocean is a heightfield with both features enabled, but a single surface is
			// declared for it, the ocean one.
			const bool ocean = hasGeometryFlag(geometry, Graphics::Geometry::EnableOceanSurface);
			const auto model = program.setIndexes().set(SetType::PerModel);

			vertexShader->enableFeature(VertexFeature::HeightfieldSurface);

			if ( ocean )
			{
				vertexShader->enableFeature(VertexFeature::OceanSurface);
			}

			if ( !(ocean ? declareOceanSurface(*vertexShader, model, false) : declareHeightfieldSurface(*vertexShader, model, false)) )
			{
				TraceError{TracerTag} << "Unable to declare the surface of the vertex shader '" << vertexShader->name() << "' !";

				return false;
			}
		}

		if ( this->isFlagEnabled(UsePreviousInstanceMatrices) )
		{
			vertexShader->enableFeature(VertexFeature::PreviousModelMatrixAttribute);
		}

		if ( cascaded )
		{
			vertexShader->enableFeature(VertexFeature::CascadedShadowMap);
		}

		if ( cubemap )
		{
			vertexShader->setExtensionBehavior("GL_EXT_multiview", "enable");

			/* A cubemap drawn one pass per face (the device loses clipped primitives past the first view). */
			if ( target->layerPassCount() > 1 )
			{
				vertexShader->enableFeature(VertexFeature::CubemapFacePerPass);
			}
		}

		/* Pulled vertices, and the instances of a run, take each instance's model matrix from the scene's instance
		 * transforms. */
		if ( pulled || (m_sceneTransforms && !this->isFlagEnabled(UseInstancing) && !this->usesMeshShading()) )
		{
			vertexShader->enableFeature(VertexFeature::InstanceTransforms);
		}

		// The view block is declared under the same three conditions that enable the PerView set
		// in prepareUniformSets(). Widening one test without the other would declare a block in a
		// set that has no index.
		if ( !this->declareMatrixPushConstantBlock(*vertexShader) ||
			 ((this->isLayeredTarget() || pulled || this->isFlagEnabled(UseInstancing)) && !this->declareViewUniformBlock(*vertexShader, 0)) )
		{
			TraceError{TracerTag} << "Unable to declare the matrices of the vertex shader '" << vertexShader->name() << "' !";

			return false;
		}

		// The set index is tested instead of the conditions behind it, so the block is declared
		// exactly when prepareUniformSets() enabled its set.
		if ( program.setIndexes().set(SetType::PerSceneTransforms) != SetIndexes::Unset )
		{
			if ( !this->declareInstanceTransformsBlock(*vertexShader) )
			{
				TraceError{TracerTag} << "Unable to declare the instance transforms of the vertex shader '" << vertexShader->name() << "' !";

				return false;
			}

			/* The set also serves the runs of instances: only a renderable bent by the wind sways. */
			if ( !pulled && this->isBentByWind() )
			{
				vertexShader->enableFeature(VertexFeature::VegetationWind);

				/* The renderable's wind layer also flutters when it is the layer drawn. */
				if ( this->isBentByWind() && this->renderableInstance()->renderable()->windFlutterLayer() == this->layerIndex() )
				{
					vertexShader->enableFeature(VertexFeature::WindFlutter);
				}
			}
		}

		if ( this->isFlagEnabled(UseSkinning) )
		{
			vertexShader->enableFeature(VertexFeature::SkeletalSkinning);

			ShaderStorageBlock bones{program.setIndexes().set(SetType::PerModel), 0, MemoryLayout::Std430, "SkinningMatrices", "ubSkinningMatrices", BufferAccess::ReadOnly};
			// The array has no size, so one program serves skeletons with any number of bones.
			// GLSL accepts this for the last member of a storage block, so a new member would have
			// to go before it.
			bones.addMember(VariableType::Mat4, "bones[]");

			if ( !vertexShader->declare(InputAttribute{Graphics::VertexAttributeType::BoneInfluence}) ||
				 !vertexShader->declare(InputAttribute{Graphics::VertexAttributeType::BoneWeight}) ||
				 !vertexShader->declare(bones) )
			{
				TraceError{TracerTag} << "Unable to declare the skinning of the vertex shader '" << vertexShader->name() << "' !";

				return false;
			}
		}

		if ( !this->requestPositions(*vertexShader) )
		{
			TraceError{TracerTag} << "Unable to request the positions of the vertex shader '" << vertexShader->name() << "' !";

			return false;
		}

		// Pairs with generateShadowAlphaTestCode() in the fragment stage: the material writes both
		// halves, so both must run under the same condition.
		if ( this->needsAlphaTestedShadows() && !this->layerMaterial()->generateShadowVertexCode(*this, *vertexShader) )
		{
			TraceError{TracerTag} << "Unable to generate shadow vertex code for alpha testing !";

			return false;
		}

		if ( !vertexShader->generateSourceCode(*this) )
		{
			TraceError{TracerTag} << "Unable to generate the source code of the shader '" << vertexShader->name() << "' !";

			return false;
		}

		return true;
	}

	// Requires usesMeshShading(), which guarantees the material dereferenced below. The task stage
	// gets the surface, the push constants and a culling matrix, while the view block and the
	// output positions go to the mesh stage, which emits the vertices.
	bool
	ShadowCasting::generateMeshShadingStages (Program & program)
	{
		const auto target = this->renderTarget();
		const bool cubemap = target != nullptr && target->isCubemap();
		const bool cascaded = target != nullptr && target->isCascadedShadowMap();

		auto * meshStage = program.initMeshShader(this->name() + "MeshShader", MeshOutputTopology::Triangles, MeshSurfaceMaxVertices, MeshSurfaceMaxPrimitives, {32, 1, 1});
		auto * taskStage = program.initTaskShader(this->name() + "TaskShader", {32, 1, 1});

		if ( meshStage == nullptr || taskStage == nullptr )
		{
			TraceError{TracerTag} << "Unable to create the task and mesh stages of a mesh-shading surface !";

			return false;
		}

		if ( cubemap )
		{
			// The vertex stage learns of the cube map through an argument of initVertexShader().
			// Here the feature has to be enabled explicitly.
			meshStage->enableFeature(VertexFeature::CubemapMultiview);

			if ( target->layerPassCount() > 1 )
			{
				meshStage->enableFeature(VertexFeature::CubemapFacePerPass);
			}
		}

		if ( cascaded )
		{
			meshStage->enableFeature(VertexFeature::CascadedShadowMap);
		}

		if ( cubemap || cascaded )
		{
			meshStage->setExtensionBehavior("GL_EXT_multiview", "enable");
		}

		// Mesh shaders have no built-in instance index, so the code that looks up the instance
		// needs an expression to use instead.
		meshStage->setInstanceIndexExpression(meshSurfaceInstanceIndexExpression());

		if ( hasGeometryFlag(this->levelZeroGeometry(), Graphics::Geometry::EnableHeightfieldSurface) )
		{
			const auto model = program.setIndexes().set(SetType::PerModel);

			meshStage->enableFeature(VertexFeature::MeshShadedHeightfield);

			// Each stage is compiled from its own source, so a block read by both must be declared
			// in both.
			if ( !declareHeightfieldSurface(*meshStage, model, false) || !declareHeightfieldSurface(*taskStage, model, false) )
			{
				TraceError{TracerTag} << "Unable to declare the heightfield surface of the mesh-shading stages !";

				return false;
			}
		}

		if ( !this->declareMatrixPushConstantBlock(*meshStage) || !this->declareMatrixPushConstantBlock(*taskStage) ||
			 ((cubemap || cascaded) && !this->declareViewUniformBlock(*meshStage, 0)) )
		{
			TraceError{TracerTag} << "Unable to declare the matrices of the mesh-shading stages !";

			return false;
		}

		if ( !this->requestPositions(*meshStage) )
		{
			TraceError{TracerTag} << "Unable to request the positions of the mesh shader '" << meshStage->name() << "' !";

			return false;
		}

		const auto & material = *this->layerMaterial();

		if ( this->needsAlphaTestedShadows() && !material.generateShadowVertexCode(*this, *meshStage) )
		{
			TraceError{TracerTag} << "Unable to generate shadow vertex code for alpha testing !";

			return false;
		}

		std::string cullingMatrix;

		// Fills cullingMatrix with the expression that the surface generation below writes into
		// the stages, so it has to run first.
		if ( !declareMeshSurfaceCullingMatrix(*this, *taskStage, cullingMatrix) )
		{
			return false;
		}

		if ( !generateMeshShadingSurface(*this, material, *taskStage, *meshStage, cullingMatrix) )
		{
			TraceError{TracerTag} << "Unable to generate the mesh-shading surface stages of a shadow map !";

			return false;
		}

		// The sources are generated after generateMeshShadingSurface(), which takes both stages:
		// generating one earlier would lose what that call adds to it.
		for ( AbstractShader * stage : {static_cast< AbstractShader * >(taskStage), static_cast< AbstractShader * >(meshStage)} )
		{
			if ( !stage->generateSourceCode(*this) )
			{
				TraceError{TracerTag} << "Unable to generate the source code of the shader '" << stage->name() << "' !";

				return false;
			}
		}

		return true;
	}

	// Must run after the position stage has requested its outputs, since connecting reads them
	// from that stage.
	bool
	ShadowCasting::generateFragmentShader (Program & program)
	{
		const auto target = this->renderTarget();
		auto * fragmentShader = program.initFragmentShader(this->name() + "FragmentShader");

		if ( fragmentShader == nullptr )
		{
			return false;
		}

		fragmentShader->setExtensionBehavior("GL_ARB_separate_shader_objects", "enable");

		// The mesh stage takes precedence when there is one. With neither a mesh nor a vertex
		// stage the result is false and the generation stops.
		const bool connected = program.meshShader() != nullptr ?
			fragmentShader->connectFromPreviousShader(*program.meshShader()) :
			(program.vertexShader() != nullptr && fragmentShader->connectFromPreviousShader(*program.vertexShader()));

		if ( !connected )
		{
			TraceError{TracerTag} << "Unable to connect the fragment shader '" << fragmentShader->name() << "' to the previous stage !";

			return false;
		}

		if ( this->needsAlphaTestedShadows() && !this->layerMaterial()->generateShadowAlphaTestCode(*this, *fragmentShader) )
		{
			TraceError{TracerTag} << "Unable to generate shadow alpha test code !";

			return false;
		}

		/* A cubemap stores the distance to the light over the view's far distance. */
		if ( target != nullptr && target->isCubemap() )
		{
			if ( !this->declareViewUniformBlock(*fragmentShader, 0) )
			{
				TraceError{TracerTag} << "Unable to declare the view of the fragment shader '" << fragmentShader->name() << "' !";

				return false;
			}

			// The length does not depend on the face, so the six faces agree along their edges. A
			// fragment 25 units from the light with a far distance of 100 stores 0.25. Writing
			// gl_FragDepth replaces the rasterized depth, so the pipeline's depth bias does not
			// reach the stored value.
			Code{*fragmentShader, Location::Main} << "float linearDepth = length(svPositionViewSpace.xyz);" << Line::End
				<< "linearDepth /= ubView.viewProperties.w;" << Line::End
				<< "gl_FragDepth = linearDepth;";
		}

		if ( !fragmentShader->generateSourceCode(*this) )
		{
			TraceError{TracerTag} << "Unable to generate the source code of the shader '" << fragmentShader->name() << "' !";

			return false;
		}

		return true;
	}

	// The position of a layout in the vector is the set number the shaders use, so the layouts
	// must be appended in the order of the set indexes: scene transforms, model, then model layer.
	bool
	ShadowCasting::onCreateDataLayouts (Graphics::Renderer & renderer, const SetIndexes & setIndexes, SetLayouts & setLayouts, PushConstantRanges & pushConstantRanges)
	{
		// The program must exist by now: it is dereferenced without a check.
		const auto & program = *this->shaderProgram();
		const auto target = this->renderTarget();

		if ( program.meshShader() != nullptr )
		{
			// Both stages declare the same matrix block, so its range must name both. Vulkan
			// requires a push to name every stage of the ranges it overlaps.
			const VkShaderStageFlags stages = VK_SHADER_STAGE_MESH_BIT_EXT | (program.taskShader() != nullptr ? static_cast< VkShaderStageFlags >(VK_SHADER_STAGE_TASK_BIT_EXT) : 0U);

			generatePushConstantRanges(program.meshShader()->pushConstantBlocks(), pushConstantRanges, stages);
		}
		else
		{
			// Without a mesh stage there is a vertex stage, because the generation fails when it
			// cannot be created.
			generatePushConstantRanges(program.vertexShader()->pushConstantBlocks(), pushConstantRanges, VK_SHADER_STAGE_VERTEX_BIT);
		}

		// Repeats the condition under which onGenerateShadersCode() builds a fragment stage.
		if ( ((target != nullptr && target->isCubemap()) || this->needsAlphaTestedShadows()) && program.fragmentShader() != nullptr )
		{
			generatePushConstantRanges(program.fragmentShader()->pushConstantBlocks(), pushConstantRanges, VK_SHADER_STAGE_FRAGMENT_BIT);
		}

		auto & layoutManager = renderer.layoutManager();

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

		if ( setIndexes.set(SetType::PerModel) != SetIndexes::Unset )
		{
			// One call serves both uses of the set, skinning and heightfield, so the message below
			// names the two.
			auto layout = this->perModelDescriptorSetLayout(layoutManager);

			if ( layout == nullptr )
			{
				TraceError{TracerTag} << "Unable to get the PerModel descriptor set layout (skinning SSBO or heightfield surface) !";

				return false;
			}

			setLayouts.emplace_back(std::move(layout));
		}

		if ( (this->needsAlphaTestedShadows() || this->usesMeshShading()) && setIndexes.set(SetType::PerModelLayer) != SetIndexes::Unset )
		{
			// The material is not null here, since both needsAlphaTestedShadows() and
			// usesMeshShading() require one.
			auto layout = this->layerMaterial()->descriptorSetLayout();

			if ( layout == nullptr )
			{
				TraceError{TracerTag} << "Unable to get the material descriptor set layout for alpha-tested shadows !";

				return false;
			}

			setLayouts.emplace_back(std::move(layout));
		}

		return true;
	}

	// The states depend on the target alone, not on the stages generated.
	bool
	ShadowCasting::onGraphicsPipelineConfiguration (const Program & /*program*/, Vulkan::GraphicsPipeline & pipeline)
	{
		const auto target = this->renderTarget();
		/* The selection outline wants the depth as it is: neither clamped nor biased. */
		const bool selection = target != nullptr && target->renderTargetType() == Graphics::RenderTargetType::SelectionDepth;

		VkPipelineRasterizationStateCreateInfo rasterization{};
		rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
		// Clamping keeps the casters that lie in front of the light's near plane: their depth is
		// clamped to the range instead of the triangles being clipped away, so they still cast a
		// shadow.
		rasterization.depthClampEnable = selection ? VK_FALSE : VK_TRUE;
		rasterization.rasterizerDiscardEnable = VK_FALSE;
		rasterization.polygonMode = VK_POLYGON_MODE_FILL;
		// Both sides of a triangle cast, so thin or open surfaces leave no hole in the shadow
		// whichever way they face the light.
		rasterization.cullMode = VK_CULL_MODE_NONE;
		rasterization.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
		rasterization.depthBiasEnable = selection ? VK_FALSE : VK_TRUE;
		// The offset adds this constant to a part that grows with the slope of the triangle, which
		// keeps a lit surface from shadowing itself. The clamp bounds the sum when it is not zero.
		rasterization.depthBiasConstantFactor = selection ? 0.0F : DepthBiasConstantFactor;
		rasterization.depthBiasClamp = selection ? 0.0F : DepthBiasClamp;
		rasterization.depthBiasSlopeFactor = selection ? 0.0F : DepthBiasSlopeFactor;
		rasterization.lineWidth = 1.0F;

		if ( !pipeline.configureRasterizationState(rasterization) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline rasterization state !";

			return false;
		}

		VkPipelineDepthStencilStateCreateInfo depthStencil{};
		depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
		depthStencil.depthTestEnable = VK_TRUE;
		depthStencil.depthWriteEnable = VK_TRUE;
		depthStencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
		depthStencil.depthBoundsTestEnable = VK_FALSE;
		depthStencil.stencilTestEnable = VK_FALSE;
		// The bounds are not read while the depth bounds test is off.
		depthStencil.minDepthBounds = 0.0F;
		depthStencil.maxDepthBounds = 0.0F;

		if ( !pipeline.configureDepthStencilState(depthStencil) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline depth/stencil state !";

			return false;
		}

		if ( !pipeline.configureDynamicStates({VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}) )
		{
			TraceError{TracerTag} << "Unable to configure the graphics pipeline dynamic states !";

			return false;
		}

		/* A depth-only pass has no colour attachment to blend into: the pipeline must describe none. */
		const auto * framebuffer = this->framebufferOverride() != nullptr ? this->framebufferOverride() : (target != nullptr ? target->framebuffer() : nullptr);

		// Vulkan requires as many blend attachments as the subpass has colour attachments, hence
		// the empty list for zero. A framebuffer override wins over the target's own. With a
		// colour attachment, or without a framebuffer, the blend state is left untouched.
		if ( framebuffer != nullptr && framebuffer->renderPass() != nullptr && framebuffer->renderPass()->firstSubPassColorAttachmentCount() == 0 )
		{
			VkPipelineColorBlendStateCreateInfo noColor{};
			noColor.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;

			if ( !pipeline.configureColorBlendState(Vulkan::GraphicsPipeline::ColorBlendAttachments{}, noColor) )
			{
				TraceError{TracerTag} << "Unable to configure the graphics pipeline color blend state !";

				return false;
			}
		}

		return true;
	}
}
