/*
 * Turns GLSL stages into Vulkan shader modules, doing the costly work once per distinct key. A
 * request for a generated shader passes through moduleFor(), which looks in memory for a finished
 * module, then through obtainBinary(), which takes SPIR-V from memory, from disk or from the
 * compiler, and ends in createModule(). Both lookups claim their key in a shared set before
 * working and drop it on exit, so threads asking for the same thing wait for the first one while
 * others carry on. m_mutex guards the maps and sets but is released during compilation, file
 * access and driver calls. onInitialize() must have succeeded before modules are requested,
 * because it builds the compiler and indexes the disk cache.
 */
#include "ShaderManager.hpp"

#include "AbstractShader.hpp"
#include "Arguments.hpp"
#include "Base/IO.hpp"
#include "Base/SourceCodeParser.hpp"
#include "Base/TokenFormatter.hpp"
#include "FileSystem.hpp"
#include "GLSLCompiler.hpp"
#include "PrimaryServices.hpp"
#include "Program.hpp"
#include "Settings.hpp"
#include "Tracer.hpp"
#include "Vulkan/Device.hpp"
#include "Vulkan/ShaderModule.hpp"

namespace Ovl::Tessaline
{
	namespace
	{
		/** @brief The part of a module key that tells specialised modules apart ("id=value;" in increasing id order). */
		std::string
		specializationKey (const std::map< uint32_t, bool > & constants)
		{
			// With constants {0: true, 3: false} this gives "0=1;3=0;". An empty map gives an
			// empty string, so the unspecialised module has a key of its own.
			std::string key;

			for ( const auto & [identifier, value] : constants )
			{
				key += std::to_string(identifier) + (value ? "=1;" : "=0;");
			}

			return key;
		}

		/** @brief Removes a key from a set of keys in progress and wakes the threads waiting for it, on every exit. */
		template< typename key_t >
		class InProgress final
		{
			public:

				// The constructor does not insert the key: the caller must already have done so,
				// in the same locked section that found it free. Inserting here would leave a gap
				// in which two threads could claim the same key.
				InProgress (std::mutex & mutex, std::condition_variable & released, std::set< key_t > & keys, key_t key)
					: m_mutex{mutex}, m_released{released}, m_keys{keys}, m_key{std::move(key)}
				{

				}

				// A copy would erase the key a second time, possibly after another thread had
				// claimed it again.
				InProgress (const InProgress & copy) = delete;
				InProgress (InProgress && other) = delete;
				InProgress & operator= (const InProgress & copy) = delete;
				InProgress & operator= (InProgress && other) = delete;

				~InProgress ()
				{
					{
						// The destructor takes the mutex itself, so the owning thread must have
						// released it by then. A lock declared after this object in the same scope
						// is destroyed first, which satisfies that.
						const std::scoped_lock lock{m_mutex};
						m_keys.erase(m_key);
					}

					// One condition variable serves both the hashes and the module keys. Waking a
					// single thread could pick one that waits for another key and leave the right
					// one asleep, so all wake and test their own key again.
					m_released.notify_all();
				}

			private:

				std::mutex & m_mutex;
				std::condition_variable & m_released;
				std::set< key_t > & m_keys;
				// A copy of its own, so the caller may move its key away before this object is
				// destroyed.
				key_t m_key;
		};

		/**
		 * @brief The named directory beneath the cache directory, created when missing; empty (traced) when the file
		 * system has no cache directory (never started) or the directory cannot be made. A relative path would land
		 * in whatever directory the process was started from.
		 */
		std::filesystem::path
		cacheSubdirectory (const FileSystem & fileSystem, const char * name, const char * what)
		{
			if ( fileSystem.cacheDirectory().empty() )
			{
				TraceInfo{ShaderManager::ClassId} << "There is no cache directory: the " << what << " is disabled.";

				return {};
			}

			auto directory = fileSystem.cacheDirectory(name);

			if ( !Base::IO::createDirectory(directory) )
			{
				TraceWarning{ShaderManager::ClassId} << "Unable to create '" << directory.string() << "' directory ! The " << what << " is disabled.";

				return {};
			}

			return directory;
		}
	}

	ShaderManager::ShaderManager (PrimaryServices & primaryServices)
		: ServiceInterface{ClassId}, m_primaryServices{primaryServices}
	{

	}

	ShaderManager::~ShaderManager () = default;

	// The compiler receives this version when onInitialize() builds it, so it has to be set before
	// that call to count for the compiler created there.
	void
	ShaderManager::setTargetAPIVersion (uint32_t version) noexcept
	{
		m_targetAPIVersion = GLSLCompiler::clampTargetAPIVersion(version);
	}

	bool
	ShaderManager::onInitialize ()
	{
		auto & settings = m_primaryServices.settings();
		const auto & fileSystem = m_primaryServices.fileSystem();

		m_showInformation = settings.getOrSetDefault< bool >(ShowInformationKey, false) ||
			m_primaryServices.arguments().isSwitchPresent("--show-all-infos") || m_primaryServices.arguments().isSwitchPresent("--show-video-infos");
		m_showSourceCode = settings.getOrSetDefault< bool >(ShowSourceCodeKey, false);
		m_sourceDumpsEnabled = settings.getOrSetDefault< bool >(EnableSourceCodeDumpKey, false);
		m_binaryCacheEnabled = settings.getOrSetDefault< bool >(EnableBinaryCacheKey, true);

		if ( m_sourceDumpsEnabled )
		{
			m_dumpDirectory = cacheSubdirectory(fileSystem, SourceDumpDirectoryName, "generated source dump");
			// A missing directory switches the feature off and does not fail the start. The later
			// code can then rely on an enabled flag meaning a non-empty path.
			m_sourceDumpsEnabled = !m_dumpDirectory.empty();
		}

		if ( m_binaryCacheEnabled )
		{
			m_binaryCacheDirectory = cacheSubdirectory(fileSystem, BinaryCacheDirectoryName, "binary cache");
			m_binaryCacheEnabled = !m_binaryCacheDirectory.empty();
		}

		if ( m_showInformation )
		{
			TraceInfo{ClassId} << "GLSLang GLSL version supported : " << GLSLCompiler::glslVersionString();
		}

		m_compiler = std::make_unique< GLSLCompiler >(m_targetAPIVersion);

		if ( !m_compiler->isProcessReady() )
		{
			TraceError{ClassId} << "Unable to initialize GLSLang process !";

			// Without a compiler, compile() refuses every request and the disk cache functions
			// return early, instead of using a half-started one.
			m_compiler.reset();

			return false;
		}

		// This has to follow the directory setup, since clearCache() skips an empty path. Clearing
		// also leaves the index empty, so there is nothing to read afterwards.
		if ( m_primaryServices.arguments().isSwitchPresent("--clear-renderer-cache") )
		{
			this->clearCache();
		}
		else if ( m_binaryCacheEnabled )
		{
			// Records just the hash and path of the files. Their header, checksum and SPIR-V are
			// checked when checkBinaryFromCache() loads one.
			this->readBinaryCache();
		}

		return true;
	}

	// Drops what is held in memory and leaves the cache files on disk for the next run. Modules
	// already handed out live on for as long as their callers share them.
	bool
	ShaderManager::onTerminate ()
	{
		const std::scoped_lock lock{m_mutex};

		m_binaryCacheIndex.clear();
		m_modules.clear();
		m_binaries.clear();
		m_compiler.reset();

		return true;
	}

	VkShaderStageFlagBits
	ShaderManager::vkShaderType (ShaderType type) noexcept
	{
		switch ( type )
		{
			case ShaderType::VertexShader :
				return VK_SHADER_STAGE_VERTEX_BIT;

			case ShaderType::TesselationControlShader :
				return VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;

			case ShaderType::TesselationEvaluationShader :
				return VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;

			case ShaderType::GeometryShader :
				return VK_SHADER_STAGE_GEOMETRY_BIT;

			case ShaderType::FragmentShader :
				return VK_SHADER_STAGE_FRAGMENT_BIT;

			case ShaderType::ComputeShader :
				return VK_SHADER_STAGE_COMPUTE_BIT;

			case ShaderType::TaskShader :
				return VK_SHADER_STAGE_TASK_BIT_EXT;

			case ShaderType::MeshShader :
				return VK_SHADER_STAGE_MESH_BIT_EXT;

			case ShaderType::None :
				break;
		}

		// None ends here with no stage bit set. The switch has no default case, which lets a
		// compiler warn when a new enumerator is not handled.
		return static_cast< VkShaderStageFlagBits >(0);
	}

	std::string
	ShaderManager::compilationLabel (ShaderType type, const std::string & name)
	{
		const auto * typeName = to_cstring(type);

		return Base::TokenFormatter::toUpperSpaced(typeName == nullptr ? "" : typeName) + " (" + name + ")";
	}

	bool
	ShaderManager::compile (const AbstractShader & shader, std::vector< uint32_t > & binary)
	{
		if ( !shader.isGenerated() )
		{
			TraceError{ClassId} << "The shader '" << shader.name() << "' has an empty source code !";

			return false;
		}

		return this->compile(shader.name(), shader.type(), shader.sourceCode(), binary);
	}

	// The output binary is written on success alone; after a failure it still holds what the
	// caller passed in.
	bool
	ShaderManager::compile (const std::string & name, ShaderType type, const std::string & sourceCode, std::vector< uint32_t > & binary)
	{
		if ( sourceCode.empty() )
		{
			TraceError{ClassId} << "The source code is empty !";

			return false;
		}

		if ( m_compiler == nullptr )
		{
			TraceError{ClassId} << "There is no compiler : the service is not initialized !";

			return false;
		}

		const auto label = compilationLabel(type, name);
		auto result = m_compiler->compile(type, sourceCode);

		// Printed before the result is tested, so the source of a failed compilation shows up too.
		// A Setup failure is left out here and below: its log is traced without a listing or a
		// notification.
		if ( m_showSourceCode && result.step != CompilationResult::Step::Setup )
		{
			TraceInfo{ClassId} << "Source code of " << label << " as compiled :\n" << Base::SourceCodeParser::parse(result.source, Base::SourceCodeParser::MinimumLineNumberWidth, false);
		}

		if ( !result.succeeded() )
		{
			if ( result.step == CompilationResult::Step::Setup )
			{
				TraceError{ClassId} << result.log;

				return false;
			}

			auto listing = GLSLCompiler::annotatedListing(result.source, result.log);

			TraceError{ClassId} <<
				"\n/****** START OF ERRONEOUS GLSL " << label << " CODE ******/\n" << listing <<
				"/****** END OF ERRONEOUS GLSL " << label << " CODE ******/\n";

			// The listing is moved into the notification, so it has to be traced before this line.
			this->notify(ShaderCompilationFailed, std::pair< std::string, std::string >{label, std::move(listing)});

			return false;
		}

		if ( !result.translationMessages.empty() )
		{
			TraceInfo{ClassId} << "GLSL to SPIR-V messages : " << result.translationMessages;
		}

		binary = std::move(result.words);

		this->notify(ShaderCompiled, label);

		return true;
	}

	// The constants do not alter the SPIR-V; they travel in the stage create info. One binary
	// therefore serves all the variants of a shader, which is why binaries are keyed by hash alone
	// and modules by hash and constants.
	std::shared_ptr< Vulkan::ShaderModule >
	ShaderManager::createModule (const std::shared_ptr< Vulkan::Device > & device, ShaderType type, const std::vector< uint32_t > & binary, const std::map< uint32_t, bool > & constants, const std::string & name) const
	{
		auto module = std::make_shared< Vulkan::ShaderModule >(device, vkShaderType(type), binary, 0);

		if ( !module->createOnHardware() )
		{
			TraceError{ClassId} << "Unable to create a shader module !";

			return nullptr;
		}

		if ( constants.empty() )
		{
			return module;
		}

		for ( const auto & [identifier, value] : constants )
		{
			module->setSpecializationConstant(identifier, value);
		}

		// Has to come after the constants are set, so that the stage info is built with them.
		if ( !module->rebuildPipelineShaderStageCreateInfo() )
		{
			TraceError{ClassId} << "Unable to rebuild pipeline shader stage create info for shader '" << name << "' !";

			return nullptr;
		}

		return module;
	}

	// Gives the SPIR-V of a shader and tells whether it came from disk. When the thread that
	// claimed the hash fails, nothing is stored: a waiting thread wakes, finds no binary and makes
	// its own attempt.
	bool
	ShaderManager::obtainBinary (const AbstractShader & shader, const char * dumpSubDirectory, std::vector< uint32_t > & binary, bool & fromCache)
	{
		const auto hash = shader.hash();

		fromCache = false;

		{
			std::unique_lock lock{m_mutex};
			m_keyReleased.wait(lock, [this, hash] { return !m_hashesInProgress.contains(hash); });

			if ( const auto found = m_binaries.find(hash); found != m_binaries.end() )
			{
				binary = found->second.words;
				// Hands back the origin as first recorded, so a later caller with another device
				// or other constants can still discard words its driver refuses.
				fromCache = found->second.fromCache;

				return true;
			}

			// The wait, the lookup and this claim share one lock. Releasing it in between would
			// let two threads compile the same source.
			m_hashesInProgress.insert(hash);
		}

		const InProgress< uint64_t > inProgress{m_mutex, m_keyReleased, m_hashesInProgress, hash};

		/* A source is dumped once a run, when its SPIR-V is first needed. */
		if ( !this->dumpShaderSourceCode(shader, dumpSubDirectory) )
		{
			TraceWarning{ClassId} << "Unable to dump the generated source of shader '" << shader.name() << "' !";
		}

		if ( this->checkBinaryFromCache(shader, binary) )
		{
			fromCache = true;

			TraceSuccess{ClassId} << "The shader '" << shader.name() << "' (" << binary.size() * sizeof(uint32_t) << " bytes) loaded from binary cache !";
		}
		else
		{
			if ( !this->compile(shader, binary) )
			{
				TraceError{ClassId} << "Unable to compile shader '" << shader.name() << "' !";

				return false;
			}

			if ( !this->cacheShaderBinary(shader, binary) )
			{
				TraceWarning{ClassId} << "Unable to write the binary code of shader '" << shader.name() << "' to the cache !";
			}
		}

		const std::scoped_lock lock{m_mutex};
		// Stored before the hash is released: the lock goes first, then the claim, so a woken
		// thread finds the entry.
		m_binaries.emplace(hash, KnownBinary{binary, fromCache});

		return true;
	}

	// Forgets the binary in all three places: file, memory and index. Leaving either of the last
	// two would let the next obtainBinary() return the very words that were refused.
	void
	ShaderManager::discardBinary (const AbstractShader & shader)
	{
		const auto path = this->generateShaderBinaryCacheFilepath(shader);

		if ( !path.empty() )
		{
			static_cast< void >(Base::IO::eraseFile(path));
		}

		const std::scoped_lock lock{m_mutex};
		m_binaries.erase(shader.hash());
		m_binaryCacheIndex.erase(shader.hash());
	}

	// Claims the module key first and the hash inside obtainBinary() second. Keeping that order
	// matters: a thread holding a hash while waiting for a module key could deadlock with this
	// one.
	std::shared_ptr< Vulkan::ShaderModule >
	ShaderManager::moduleFor (const std::shared_ptr< Vulkan::Device > & device, const AbstractShader & shader, const char * dumpSubDirectory, const std::map< uint32_t, bool > & constants)
	{
		// The same shader with constants {1: true} and {1: false} gets two keys, ending in "1=1;"
		// and "1=0;", and so two modules sharing one binary.
		ModuleKey key{device.get(), shader.hash(), specializationKey(constants)};

		{
			std::unique_lock lock{m_mutex};
			m_keyReleased.wait(lock, [this, &key] { return !m_keysInProgress.contains(key); });

			if ( const auto found = m_modules.find(key); found != m_modules.end() )
			{
				return found->second;
			}

			m_keysInProgress.insert(key);
		}

		const InProgress< ModuleKey > inProgress{m_mutex, m_keyReleased, m_keysInProgress, key};

		std::vector< uint32_t > binary;
		bool fromCache = false;

		if ( !this->obtainBinary(shader, dumpSubDirectory, binary, fromCache) )
		{
			return nullptr;
		}

		auto module = this->createModule(device, shader.type(), binary, constants, shader.name());

		/* Words from the cache that the driver still refuses are not used again: the stage is compiled once more. */
		if ( module == nullptr && fromCache )
		{
			TraceWarning{ClassId} << "The driver refused the cached binary of shader '" << shader.name() << "' ! Discarding it and compiling the stage again.";

			this->discardBinary(shader);

			if ( !this->obtainBinary(shader, dumpSubDirectory, binary, fromCache) )
			{
				return nullptr;
			}

			module = this->createModule(device, shader.type(), binary, constants, shader.name());
		}

		if ( module == nullptr )
		{
			return nullptr;
		}

		const std::scoped_lock lock{m_mutex};

		// Moving the key is fine here because the in-progress guard erases by its own copy.
		return m_modules.emplace(std::move(key), std::move(module)).first->second;
	}

	std::shared_ptr< Vulkan::ShaderModule >
	ShaderManager::getShaderModuleFromGeneratedShader (const std::shared_ptr< Vulkan::Device > & device, const AbstractShader & shader, const char * dumpSubDirectory)
	{
		if ( !this->usable() || device == nullptr )
		{
			TraceError{ClassId} << "There is no device to load create the shader module !";

			return nullptr;
		}

		if ( !shader.isGenerated() )
		{
			TraceError{ClassId} << "The shader '" << shader.name() << "' is empty ! Generate it first.";

			return nullptr;
		}

		return this->moduleFor(device, shader, dumpSubDirectory, {});
	}

	// Returns the modules in the order of the program's shader list, or an empty list if one stage
	// fails. Stages made before the failure stay in m_modules, so a new attempt finds them there.
	ShaderManager::ProgramModules
	ShaderManager::getShaderModules (const std::shared_ptr< Vulkan::Device > & device, const std::shared_ptr< Program > & program, const char * generatorClassId)
	{
		ProgramModules modules;

		if ( program == nullptr )
		{
			TraceError{ClassId} << "There is no program to make shader modules from !";

			return modules;
		}

		for ( const auto * shader : program->getShaderList() )
		{
			std::shared_ptr< Vulkan::ShaderModule > module;

			// Constants apply to the fragment stage alone. This branch calls moduleFor() directly,
			// so it repeats the checks that getShaderModuleFromGeneratedShader() makes for the
			// other stages.
			if ( shader->type() == ShaderType::FragmentShader && !program->fragmentSpecializationConstants().empty() )
			{
				if ( !this->usable() || device == nullptr )
				{
					TraceError{ClassId} << "There is no device to load create the shader module !";
				}
				else if ( !shader->isGenerated() )
				{
					TraceError{ClassId} << "The shader '" << shader->name() << "' is empty ! Generate it first.";
				}
				else
				{
					module = this->moduleFor(device, *shader, generatorClassId, program->fragmentSpecializationConstants());
				}
			}
			else
			{
				module = this->getShaderModuleFromGeneratedShader(device, *shader, generatorClassId);
			}

			if ( module == nullptr )
			{
				TraceError{ClassId} << "Unable to create the shader module from the shader '" << shader->name() << "' source code !";

				return {};
			}

			modules.emplace_back(std::move(module));
		}

		return modules;
	}

	// Goes around the in-memory maps: a successful call creates a new module that moduleCount()
	// does not count, and repeated calls share no module.
	std::shared_ptr< Vulkan::ShaderModule >
	ShaderManager::getShaderModuleFromSourceCode (const std::shared_ptr< Vulkan::Device > & device, const std::string & name, ShaderType type, const std::string & sourceCode)
	{
		if ( !this->usable() || device == nullptr )
		{
			TraceError{ClassId} << "There is no device to load create the shader module !";

			return nullptr;
		}

		std::vector< uint32_t > binary;
		// The hash covers the stage type and the text, while the name just goes into the file
		// name. The same text used for two stages therefore gets different keys.
		const auto key = binaryCacheKey(name, type, sourceCode);

		if ( !this->checkBinaryFromCache(key, binary) )
		{
			if ( !this->compile(name, type, sourceCode, binary) )
			{
				TraceError{ClassId} << "Unable to compile shader '" << name << "' !";

				return nullptr;
			}

			if ( !this->cacheShaderBinary(key, binary) )
			{
				TraceWarning{ClassId} << "Unable to write the binary code of shader '" << name << "' to the cache !";
			}
		}

		return this->createModule(device, type, binary, {}, name);
	}

	// Counts module keys, not shaders: one shader on two devices, or with two sets of constants,
	// counts twice.
	size_t
	ShaderManager::moduleCount () const
	{
		const std::scoped_lock lock{m_mutex};

		return m_modules.size();
	}

	// Counts distinct hashes, so two files whose names carry the same hash count once.
	size_t
	ShaderManager::binaryCacheIndexSize () const
	{
		const std::scoped_lock lock{m_mutex};

		return m_binaryCacheIndex.size();
	}
}
