/*
 * Holds the stages of one shader program: it creates them, looks them up, and checks that together
 * they can be drawn. The init methods go through one helper that fills a slot once; the program
 * keeps ownership, and callers get raw pointers that live as long as it does. Feature queries read
 * the mesh stage if there is one, else the vertex stage. Creating a stage does not generate it, so
 * isComplete() and lastShaderStageType() also look at each stage's generated state. The vertex
 * buffer format is built from the vertex stage, which must therefore be initialized first.
 */
#include "Program.hpp"

#include "Graphics/Geometry/Interface.hpp"
#include "Graphics/VertexBufferFormatManager.hpp"
#include "Tracer.hpp"
#include "Vulkan/GraphicsPipeline.hpp"
#include "Vulkan/PipelineLayout.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		/** @brief Fills an empty slot, or refuses with a trace. */
		template< typename stage_t, typename ... arguments_t >
		stage_t *
		initialize (std::unique_ptr< stage_t > & slot, const char * message, arguments_t && ... arguments)
		{
			// A refused call leaves the first stage in place, so pointers already handed out stay
			// valid.
			if ( slot != nullptr )
			{
				TraceError{Program::TracerTag} << message;

				return nullptr;
			}

			// The arguments must follow the order of the stage's constructor, which differs
			// between stages: the geometry stage takes its primitives before the GLSL version,
			// while the task and mesh stages take their own settings after the profile.
			slot = std::make_unique< stage_t >(std::forward< arguments_t >(arguments)...);

			return slot.get();
		}

		// Treats an absent stage as not generated, so a slot's raw pointer can be passed without a
		// null test.
		bool
		generated (const AbstractShader * stage) noexcept
		{
			return stage != nullptr && stage->isGenerated();
		}
	}

	VertexShader *
	Program::initVertexShader (const std::string & name, bool instancing, bool advancedMatrices, bool billBoarding, bool cubemapMultiview, bool MDI)
	{
		auto * stage = initialize(m_vertexShader, "The vertex shader is already initialized !", name, m_GLSLVersion, m_GLSLProfile);

		// Stops before any feature is touched: after a refused second call, the existing vertex
		// stage keeps the features it was created with.
		if ( stage == nullptr )
		{
			return nullptr;
		}

		// The flags can only add: false leaves the feature as the new stage has it.
		// InstanceTransforms is not among the pairs, so this method does not turn it on;
		// wasInstanceTransformsEnabled() depends on it being enabled on the stage elsewhere.
		for ( const auto & [enabled, feature] : {
			std::pair{instancing, VertexFeature::Instancing}, std::pair{advancedMatrices, VertexFeature::AdvancedMatrices},
			std::pair{billBoarding, VertexFeature::BillBoarding}, std::pair{cubemapMultiview, VertexFeature::CubemapMultiview}, std::pair{MDI, VertexFeature::MDI}} )
		{
			if ( enabled )
			{
				stage->enableFeature(feature);
			}
		}

		if ( MDI )
		{
			// With "enable", GLSL merely warns when the compiler lacks an extension, where
			// "require" would be an error; a missing extension then shows up at the first use of
			// its syntax.
			for ( const auto * extension : {"GL_EXT_buffer_reference", "GL_EXT_buffer_reference2", "GL_ARB_gpu_shader_int64", "GL_ARB_shader_draw_parameters"} )
			{
				stage->setExtensionBehavior(extension, "enable");
			}
		}

		return stage;
	}

	TesselationControlShader *
	Program::initTesselationControlShader (const std::string & name)
	{
		return initialize(m_tesselationControlShader, "The tesselation control shader is already initialized !", name, m_GLSLVersion, m_GLSLProfile);
	}

	TesselationEvaluationShader *
	Program::initTesselationEvaluationShader (const std::string & name)
	{
		return initialize(m_tesselationEvaluationShader, "The tesselation evaluation shader is already initialized !", name, m_GLSLVersion, m_GLSLProfile);
	}

	GeometryShader *
	Program::initGeometryShader (const std::string & name, Declaration::InputPrimitive inputPrimitive, Declaration::OutputPrimitive outputPrimitive)
	{
		return initialize(m_geometryShader, "The geometry shader is already initialized !", name, inputPrimitive, outputPrimitive, m_GLSLVersion, m_GLSLProfile);
	}

	TaskShader *
	Program::initTaskShader (const std::string & name, const std::array< uint32_t, 3 > & workGroupSize)
	{
		return initialize(m_taskShader, "The task shader is already initialized !", name, m_GLSLVersion, m_GLSLProfile, workGroupSize);
	}

	MeshShader *
	Program::initMeshShader (const std::string & name, MeshOutputTopology topology, uint32_t maxVertices, uint32_t maxPrimitives, const std::array< uint32_t, 3 > & workGroupSize)
	{
		return initialize(m_meshShader, "The mesh shader is already initialized !", name, m_GLSLVersion, m_GLSLProfile, topology, maxVertices, maxPrimitives, workGroupSize);
	}

	FragmentShader *
	Program::initFragmentShader (const std::string & name)
	{
		return initialize(m_fragmentShader, "The fragment shader is already initialized !", name, m_GLSLVersion, m_GLSLProfile);
	}

	// This template is declared in the header but defined here, which works because it is private
	// and its uses are in this source file. A call from another source file would fail to link.
	template< typename stage_t >
	stage_t *
	Program::warnMissing (stage_t * stage, const char * message) const
	{
		if ( stage == nullptr )
		{
			TraceWarning{TracerTag} << message;
		}

		return stage;
	}

	// Each call on an empty slot traces a warning, so code that merely wants to know whether a
	// stage exists should use perVertexStage() or getShaderList(), which stay silent.
	VertexShader * Program::vertexShader () { return this->warnMissing(m_vertexShader.get(), "The vertex shader is not set !"); }
	// unique_ptr::get() yields a pointer to a non-const stage even in a const method, so the const
	// accessors name the const type instead of letting it be deduced.
	const VertexShader * Program::vertexShader () const { return this->warnMissing< const VertexShader >(m_vertexShader.get(), "The vertex shader is not set !"); }
	TesselationControlShader * Program::tesselationControlShader () { return this->warnMissing(m_tesselationControlShader.get(), "The tesselation control shader is not set !"); }
	const TesselationControlShader * Program::tesselationControlShader () const { return this->warnMissing< const TesselationControlShader >(m_tesselationControlShader.get(), "The tesselation control shader is not set !"); }
	TesselationEvaluationShader * Program::tesselationEvaluationShader () { return this->warnMissing(m_tesselationEvaluationShader.get(), "The tesselation evaluation shader is not set !"); }
	const TesselationEvaluationShader * Program::tesselationEvaluationShader () const { return this->warnMissing< const TesselationEvaluationShader >(m_tesselationEvaluationShader.get(), "The tesselation evaluation shader is not set !"); }
	GeometryShader * Program::geometryShader () { return this->warnMissing(m_geometryShader.get(), "The geometry shader is not set !"); }
	const GeometryShader * Program::geometryShader () const { return this->warnMissing< const GeometryShader >(m_geometryShader.get(), "The geometry shader is not set !"); }
	FragmentShader * Program::fragmentShader () { return this->warnMissing(m_fragmentShader.get(), "The fragment shader is not set !"); }
	const FragmentShader * Program::fragmentShader () const { return this->warnMissing< const FragmentShader >(m_fragmentShader.get(), "The fragment shader is not set !"); }

	const AbstractVertexStage *
	Program::perVertexStage () const noexcept
	{
		// The mesh stage wins if both slots are filled, although isComplete() refuses such a
		// program.
		if ( m_meshShader != nullptr )
		{
			return m_meshShader.get();
		}

		return m_vertexShader.get();
	}

	bool
	Program::wasInstancingEnabled () const
	{
		const auto * stage = this->perVertexStage();

		if ( stage == nullptr )
		{
			TraceError{TracerTag} << "The per-vertex stage is uninitialized ! Unable to know if instancing was enabled ...";

			// This false looks the same to the caller as a feature that is off; the trace is what
			// tells them apart.
			return false;
		}

		return stage->isFeatureEnabled(VertexFeature::Instancing);
	}

	bool
	Program::wasAdvancedMatricesEnabled () const
	{
		const auto * stage = this->perVertexStage();

		if ( stage == nullptr )
		{
			TraceError{TracerTag} << "The per-vertex stage is uninitialized ! Unable to know if advanced matrices were enabled ...";

			return false;
		}

		return stage->isFeatureEnabled(VertexFeature::AdvancedMatrices);
	}

	bool
	Program::wasBillBoardingEnabled () const
	{
		const auto * stage = this->perVertexStage();

		if ( stage == nullptr )
		{
			TraceError{TracerTag} << "The per-vertex stage is uninitialized ! Unable to know if bill boarding was enabled ...";

			return false;
		}

		return stage->isFeatureEnabled(VertexFeature::BillBoarding);
	}

	bool
	Program::wasMDIEnabled () const noexcept
	{
		const auto * stage = this->perVertexStage();

		return stage != nullptr && stage->isFeatureEnabled(VertexFeature::MDI);
	}

	bool
	Program::wasInstanceTransformsEnabled () const noexcept
	{
		const auto * stage = this->perVertexStage();

		return stage != nullptr && stage->isFeatureEnabled(VertexFeature::InstanceTransforms);
	}

	bool
	Program::isComplete () const noexcept
	{
		// A program without a fragment stage can still be complete, as for a depth-only pass; a
		// fragment stage that is present but not generated makes it incomplete.
		if ( m_fragmentShader != nullptr && !m_fragmentShader->isGenerated() )
		{
			return false;
		}

		if ( m_meshShader != nullptr )
		{
			// Vulkan does not allow mesh stages in one pipeline with vertex, tessellation or
			// geometry stages, so one of these beside a mesh stage is refused even when it is
			// generated.
			if ( m_vertexShader != nullptr || m_tesselationControlShader != nullptr || m_tesselationEvaluationShader != nullptr || m_geometryShader != nullptr )
			{
				return false;
			}

			return m_meshShader->isGenerated() && (m_taskShader == nullptr || m_taskShader->isGenerated());
		}

		// Reached without a mesh stage: a task stage would then have nothing to feed, and the
		// vertex stage becomes mandatory.
		if ( m_taskShader != nullptr || !generated(m_vertexShader.get()) )
		{
			return false;
		}

		if ( m_tesselationControlShader != nullptr && (!m_tesselationControlShader->isGenerated() || !generated(m_tesselationEvaluationShader.get())) )
		{
			return false;
		}

		return m_geometryShader == nullptr || m_geometryShader->isGenerated();
	}

	ShaderType
	Program::lastShaderStageType () const noexcept
	{
		// Walks back from the end of the pipeline and stops at the first generated stage. With
		// vertex and geometry generated and a fragment stage present but not yet generated, the
		// answer is the geometry type.
		for ( const AbstractShader * stage : std::initializer_list< const AbstractShader * >{
			m_fragmentShader.get(), m_geometryShader.get(), m_meshShader.get(), m_tesselationEvaluationShader.get(), m_tesselationControlShader.get(), m_vertexShader.get()} )
		{
			if ( generated(stage) )
			{
				return stage->type();
			}
		}

		return ShaderType::None;
	}

	std::vector< AbstractShader * >
	Program::getShaderList () const
	{
		std::vector< AbstractShader * > stages;
		// One place per stage slot, so the vector does not grow while it is filled.
		stages.reserve(7);

		// The constness of the program does not reach through unique_ptr, so a const program hands
		// out modifiable stages. They remain owned by the program and must not be deleted or kept
		// beyond it.
		for ( AbstractShader * stage : std::initializer_list< AbstractShader * >{
			m_taskShader.get(), m_meshShader.get(), m_vertexShader.get(), m_tesselationControlShader.get(), m_tesselationEvaluationShader.get(), m_geometryShader.get(), m_fragmentShader.get()} )
		{
			if ( stage != nullptr )
			{
				stages.push_back(stage);
			}
		}

		return stages;
	}

	bool
	Program::createVertexBufferFormat (Graphics::VertexBufferFormatManager & manager, const Graphics::Geometry::Interface * geometry)
	{
		// Tests the slot itself, because vertexShader() would add its own warning to this error.
		if ( m_vertexShader == nullptr )
		{
			TraceError{TracerTag} << "There is no vertex shader to build the vertex buffer format !";

			return false;
		}

		// Must come before the manager call, which dereferences the geometry.
		if ( geometry == nullptr )
		{
			TraceError{TracerTag} << "There is no geometry to build the vertex buffer format !";

			return false;
		}

		m_vertexBufferFormat = manager.getVertexBufferFormat(*m_vertexShader, *geometry);

		if ( m_vertexBufferFormat == nullptr )
		{
			TraceError{TracerTag} << "Unable to get a vertex buffer format for geometry '" << geometry->name() << "' !";

			return false;
		}

		return true;
	}

	// Follows the other overload without a geometry object, so there is no pointer to check and no
	// name to put in the trace.
	bool
	Program::createVertexBufferFormat (Graphics::VertexBufferFormatManager & manager, Graphics::Topology topology, uint32_t geometryFlags)
	{
		if ( m_vertexShader == nullptr )
		{
			TraceError{TracerTag} << "There is no vertex shader to build the vertex buffer format !";

			return false;
		}

		m_vertexBufferFormat = manager.getVertexBufferFormat(*m_vertexShader, topology, geometryFlags);

		if ( m_vertexBufferFormat == nullptr )
		{
			TraceError{TracerTag} << "Unable to get a vertex buffer format !";

			return false;
		}

		return true;
	}
}
